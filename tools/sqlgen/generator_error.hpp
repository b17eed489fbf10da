#pragma once

#include <stdexcept>
#include <string>

namespace talvora::tools::sqlgen {

// A fault in the .sq sources, reported as "file:line: message" so the build points at it.
class GeneratorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fail(const std::string& file, int line, const std::string& message) {
  throw GeneratorError(file + ":" + std::to_string(line) + ": " + message);
}

}  // namespace talvora::tools::sqlgen
