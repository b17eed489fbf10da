#pragma once

#include <optional>
#include <string>

#include "platform/async/task.hpp"

namespace talvora::platform::http {

// The bytes of one answer's body as the engine receives them.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // The next non-empty chunk; nothing at the end of the body. Throws a TransportError when
  // the transfer breaks or times out, Cancelled when the caller is cancelled (the transfer
  // is then aborted).
  virtual async::Task<std::optional<std::string>> next() = 0;
  // Discards whatever has not been read and frees the transfer. Safe to call more than
  // once and from a destructor.
  virtual void release() noexcept = 0;
};

}  // namespace talvora::platform::http
