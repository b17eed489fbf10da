#pragma once
// Where a call came from. std::source_location where the standard library can make one;
// clang 14 over libstdc++ 12 cannot (no __builtin_source_location), so the fuzz builds get
// the same three facts from the older builtins.

#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace talvora::platform::base {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                          const char* function = __builtin_FUNCTION()) noexcept {
    SourceLocation where;
    where.file_ = file;
    where.line_ = line;
    where.function_ = function;
    return where;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }
  constexpr const char* function_name() const noexcept { return function_; }

 private:
  const char* file_ = "";
  unsigned line_ = 0;
  const char* function_ = "";
};
#endif

}  // namespace talvora::platform::base
