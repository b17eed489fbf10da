#pragma once
// Writes the accessor object of a bundle: a header and a source with one accessor per key.

#include <string>
#include <vector>

#include "tools/resgen/bundle.hpp"

namespace talvora::tools::resgen {

struct EmitOptions {
  std::string cppNamespace;  // talvora::shared::ios::resources
  std::string includeDir;    // where the header is included from: mobile/shared-ios/resources
  std::string headerName = "res.hpp";
  // String keys that also get an accessor function of their own in the namespace.
  std::vector<std::string> standalone;
};

struct EmittedFiles {
  std::string header;
  std::string source;
};

// Throws GeneratorError for a stand-alone key the bundle does not hold.
EmittedFiles emit(const Bundle& bundle, const EmitOptions& options);

}  // namespace talvora::tools::resgen
