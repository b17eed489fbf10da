/*
 * Serves canned bodies in place of a network: fetch notes the URL, waits if asked to, then returns
 * the body or throws.
 */
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/async/cancellation.hpp"
#include "platform/async/time.hpp"
#include "platform/image/image_fetcher.hpp"

namespace talvora::platform::image::testing {

// Answers from a table after an optional virtual delay; a URL not in it fails.
class FakeFetcher : public ImageFetcher {
 public:
  std::map<std::string, std::string> bodies;
  std::int64_t delayMillis = 0;
  std::vector<std::string> requests;
  int cancelled = 0;

  async::Task<std::string> fetch(const std::string& url) override {
    // Noted before the wait, so cancelled and failing requests are listed too.
    requests.push_back(url);
    try {
      if (delayMillis > 0) co_await async::delayMillis(delayMillis);
    } catch (...) {
      // Counts a cancellation arriving during the delay; the rethrow still passes it on to the
      // caller.
      if (async::isCancellation(std::current_exception())) ++cancelled;
      throw;
    }
    auto it = bodies.find(url);
    if (it == bodies.end()) throw std::runtime_error("HTTP 404 for " + url);
    co_return it->second;
  }
};

}  // namespace talvora::platform::image::testing
