#pragma once

#include <stdexcept>
#include <string>

namespace talvora::platform::image {

enum class DecodeFailure {
  UnknownFormat,  // the leading bytes name none of the supported formats
  TooLarge,       // the picture's size is beyond the decode limits
  Malformed,      // the data is damaged, truncated or uses what the decoder cannot read
  Unavailable,    // the format's library cannot be loaded: the data itself may be sound
};

class ImageDecodeError : public std::runtime_error {
 public:
  ImageDecodeError(DecodeFailure failure, const std::string& message)
      : std::runtime_error(message), failure_(failure) {}
  DecodeFailure failure() const noexcept { return failure_; }

 private:
  DecodeFailure failure_;
};

}  // namespace talvora::platform::image
