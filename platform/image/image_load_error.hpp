#pragma once

#include <stdexcept>
#include <string>

namespace talvora::platform::image {

enum class ImageLoadFailure {
  UnsupportedUrl,  // not an http or https URL; nothing was fetched
  Fetch,           // the fetcher failed
  Decode,          // the bytes are no picture we can show
};

class ImageLoadError : public std::runtime_error {
 public:
  ImageLoadError(ImageLoadFailure failure, const std::string& message)
      : std::runtime_error(message), failure_(failure) {}
  ImageLoadFailure failure() const noexcept { return failure_; }

 private:
  ImageLoadFailure failure_;
};

}  // namespace talvora::platform::image
