#include "platform/base/shared_library.hpp"

#include <dlfcn.h>

namespace talvora::platform::base {

namespace {

std::string lastError() {
  const char* why = ::dlerror();
  return why ? why : "unknown error";
}

}  // namespace

SharedLibrary SharedLibrary::open(const std::string& file) {
  // Lazy binding: a call into the libraries it links is resolved when first made, so what
  // is never called is never resolved.
  void* handle = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) throw SharedLibraryError("cannot load " + file + ": " + lastError());
  return SharedLibrary(handle, file);
}

bool SharedLibrary::isLoaded(const std::string& file) {
  void* handle = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle) ::dlclose(handle);
  return handle != nullptr;
}

void* SharedLibrary::address(const char* symbol) const {
  ::dlerror();
  void* found = ::dlsym(handle_, symbol);
  if (!found) throw SharedLibraryError(file_ + " lacks " + symbol);
  return found;
}

}  // namespace talvora::platform::base
