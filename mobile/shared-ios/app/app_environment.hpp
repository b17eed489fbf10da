#pragma once
// Which edition runs, which environment it shows, and the build environment the
// composition root derives from the API base URL.

#include <string>
#include <string_view>

#include "core/common/build_environment.hpp"

namespace talvora::shared::ios {

// Fixed by the entry function the shell calls.
enum class TalvoraAppRole { READER, CREATOR };

// What the signed-in home shows; it never decides which backend is called.
enum class TalvoraEnvironment { STAGING, LIVE };

// The resource key of the environment's label: "env_staging" or "env_live".
std::string_view label(TalvoraEnvironment environment);
// The environment's API origin, a build setting; the app reaches the backend only at the
// base URL the shell gives.
std::string_view apiBaseUrl(TalvoraEnvironment environment);

// The top-level domain, with its dot, whose API base URLs count as "production".
std::string_view liveTopLevelDomain();

// apiBaseUrl unchanged; the main site without the "api." label ("://api." becomes "://");
// the bundle id as app id; version 1 "ios"; no logging; "production" when the URL ends
// with the live top-level domain (so a trailing "/" means "staging"), else "staging".
core::common::BuildEnvironment buildEnvironmentFor(const std::string& apiBaseUrl, const std::string& bundleId);

}  // namespace talvora::shared::ios
