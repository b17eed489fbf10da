#pragma once
// Which backend the app talks to and how it was built; made once by the composition root.

#include <cstdint>
#include <string>

namespace talvora::core::common {

struct BuildEnvironment {
  std::string apiBaseUrl;   // every request path is resolved against it
  std::string mainBaseUrl;  // the main web site, derived from apiBaseUrl
  std::string appId;        // bundle identifier
  std::int32_t versionCode = 0;
  std::string versionName;
  bool debugLogging = false;  // switches on the HTTP client's request logging
  std::string environment;    // "production" or "staging"
  bool operator==(const BuildEnvironment&) const = default;
};

}  // namespace talvora::core::common
