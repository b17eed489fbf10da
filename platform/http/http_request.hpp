#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/http_headers.hpp"
#include "platform/http/http_method.hpp"

namespace talvora::platform::http {

// Limits of one exchange in milliseconds; an absent value leaves the client's (or the
// engine's) own.
struct HttpTimeouts {
  std::optional<std::int64_t> connectMillis;  // establishing the connection
  std::optional<std::int64_t> requestMillis;  // from sending to the complete answer
  std::optional<std::int64_t> socketMillis;   // the longest pause in sending or receiving

  // Each value of `overrides` that is set wins.
  HttpTimeouts overriddenBy(const HttpTimeouts& overrides) const;
  bool operator==(const HttpTimeouts&) const = default;
};

using QueryParameters = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  // A path resolved against the client's base URL ("/api/v1/..."), or an absolute URL.
  // Sent as given: dot segments are not removed. Encode ids with encodePathSegment.
  std::string url;
  // Appended in this order; names and values are percent-encoded when sent.
  QueryParameters query;
  HttpHeaders headers;
  std::string body;  // bytes; empty means none
  HttpTimeouts timeouts;
  // The server takes it twice as once (it carries its own id, say): an exchange that broke
  // on a reused connection before any answer may be sent once more on a new one.
  bool repeatable = false;
};

}  // namespace talvora::platform::http
