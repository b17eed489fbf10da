/*
 * Merges timeouts field by field: a limit set to zero still overrides, while an absent one keeps
 * this object's value.
 */
#include "platform/http/http_request.hpp"

namespace talvora::platform::http {

HttpTimeouts HttpTimeouts::overriddenBy(const HttpTimeouts& overrides) const {
  HttpTimeouts out = *this;
  if (overrides.connectMillis) out.connectMillis = overrides.connectMillis;
  if (overrides.requestMillis) out.requestMillis = overrides.requestMillis;
  if (overrides.socketMillis) out.socketMillis = overrides.socketMillis;
  return out;
}

}  // namespace talvora::platform::http
