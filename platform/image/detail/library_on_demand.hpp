#pragma once
// A library of functions opened on first use rather than at exec, so that a start which
// decodes no picture of a format (or hashes nothing) never maps its library.

#include <string>

#include "platform/base/shared_library.hpp"
#include "platform/image/decode_error.hpp"

namespace talvora::platform::image::detail {

// The functions of one library, bound when constructed (keep it in a function's static, so
// that happens once, on first use, whatever the thread). A library that cannot be opened or
// lacks a function stays that failure: told again at every use, never retried.
template <class Functions>
class LibraryOnDemand {
 public:
  using Binder = void (*)(Functions&, const base::SharedLibrary&);

  LibraryOnDemand(const std::string& file, Binder bind) {
    try {
      bind(functions_, base::SharedLibrary::open(file));
    } catch (const base::SharedLibraryError& e) {
      failure_ = e.what();
    }
  }

  // Null when the library is unavailable; failure() then says why.
  const Functions* functions() const noexcept { return failure_.empty() ? &functions_ : nullptr; }
  const std::string& failure() const noexcept { return failure_; }

 private:
  Functions functions_{};
  std::string failure_;
};

// The codec's functions, or ImageDecodeError(Unavailable) naming the format and why.
template <class Functions>
const Functions& codecFunctions(const LibraryOnDemand<Functions>& library, const char* format) {
  if (const Functions* functions = library.functions()) return *functions;
  throw ImageDecodeError(DecodeFailure::Unavailable, std::string(format) + ": no decoder: " + library.failure());
}

}  // namespace talvora::platform::image::detail
