#pragma once
// A system library the process opens when it first needs it rather than at exec: what is
// never used is never mapped nor relocated, and the start does not wait for it.

#include <stdexcept>
#include <string>

namespace talvora::platform::base {

// The library cannot be opened or lacks a symbol; the message names both.
class SharedLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SharedLibrary {
 public:
  // Opens `file` (a soname searched the loader's way) with lazy binding, its symbols kept to
  // itself, for the life of the process: it is never closed, since the libraries such code
  // loads keep threads and handlers of their own. Opening one that is open already costs
  // next to nothing. Throws SharedLibraryError.
  static SharedLibrary open(const std::string& file);
  // Whether the process has `file` loaded already; never loads it.
  static bool isLoaded(const std::string& file);

  // The function `symbol` of the library or of one it links; throws SharedLibraryError.
  template <class Function>
  void bind(Function*& slot, const char* symbol) const {
    slot = reinterpret_cast<Function*>(address(symbol));
  }

  void* address(const char* symbol) const;
  const std::string& file() const noexcept { return file_; }

 private:
  SharedLibrary(void* handle, std::string file) : handle_(handle), file_(std::move(file)) {}

  void* handle_;
  std::string file_;
};

}  // namespace talvora::platform::base
