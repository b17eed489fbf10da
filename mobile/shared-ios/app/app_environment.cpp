/*
 * Maps the two environments to label keys and build-time origins, and derives the build
 * environment from the base URL's text alone, without consulting the environment enum.
 */
#include "mobile/shared-ios/app/app_environment.hpp"

namespace talvora::shared::ios {

std::string_view label(TalvoraEnvironment environment) {
  return environment == TalvoraEnvironment::LIVE ? "env_live" : "env_staging";
}

std::string_view apiBaseUrl(TalvoraEnvironment environment) {
  return environment == TalvoraEnvironment::LIVE ? TALVORA_LIVE_API_ORIGIN : TALVORA_STAGING_API_ORIGIN;
}

std::string_view liveTopLevelDomain() { return TALVORA_LIVE_TOP_LEVEL_DOMAIN; }

core::common::BuildEnvironment buildEnvironmentFor(const std::string& apiBaseUrl, const std::string& bundleId) {
  constexpr std::string_view kApiLabel = "://api.";
  std::string mainBaseUrl;
  for (std::size_t at = 0;;) {
    const auto found = apiBaseUrl.find(kApiLabel, at);
    mainBaseUrl.append(apiBaseUrl, at, found == std::string::npos ? std::string::npos : found - at);
    if (found == std::string::npos) break;
    mainBaseUrl += "://";
    at = found + kApiLabel.size();
  }
  return core::common::BuildEnvironment{
      .apiBaseUrl = apiBaseUrl,
      .mainBaseUrl = std::move(mainBaseUrl),
      .appId = bundleId,
      .versionCode = 1,
      .versionName = "ios",
      .debugLogging = false,
      .environment = std::string_view(apiBaseUrl).ends_with(liveTopLevelDomain()) ? "production" : "staging"};
}

}  // namespace talvora::shared::ios
