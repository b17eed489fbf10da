#pragma once

#include <string>

#include "platform/async/task.hpp"

namespace talvora::platform::image {

// Where the loader gets the encoded bytes of a picture it has not cached. The loader only
// asks for http and https URLs.
class ImageFetcher {
 public:
  virtual ~ImageFetcher() = default;
  // The whole body at url. Throws on any failure (a transport fault, an answer other than
  // success, a body over the fetcher's limit); a cancellation passes through unchanged.
  virtual async::Task<std::string> fetch(const std::string& url) = 0;
};

}  // namespace talvora::platform::image
