#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/http/http_engine.hpp"

namespace talvora::platform::http {

// The engine of the app: libcurl's multi interface driven by one thread of its own, which
// loads the library when the first transfer comes. Any number of transfers run at once;
// each completion is handed to the awaiting task's own executor. TLS peers and host names are always verified, only
// http and https are spoken, redirects are not followed, and the path is sent as given.
class CurlEngine final : public HttpEngine {
 public:
  struct Options {
    // A streamed body is paused while this much is received but unread.
    std::size_t maxBufferedBodyBytes = 1024 * 1024;
    // The libcurl loaded when the first transfer is handed over; when it cannot be, every
    // transfer fails with a TransportError that says why.
    std::string library = "libcurl.so.4";
  };

  CurlEngine();
  explicit CurlEngine(Options options);
  // Aborts what still runs (its readers see a BrokenTransferError) and stops the thread.
  ~CurlEngine() override;
  CurlEngine(const CurlEngine&) = delete;
  CurlEngine& operator=(const CurlEngine&) = delete;

  async::Task<EngineResponse> execute(EngineRequest request) override;

  // Transfers currently handed to libcurl (for tests of release and cancellation).
  std::size_t activeTransfers() const;
  // Blocks until no transfer is handed to libcurl or the limit has passed; returns whether
  // none is. Aborts are carried out on the engine thread, so they land a moment later.
  bool waitUntilIdle(std::chrono::milliseconds limit) const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace talvora::platform::http
