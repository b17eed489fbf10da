#include "mobile/shared-ios/app/app_environment.hpp"

#include <gtest/gtest.h>

namespace talvora::shared::ios {
namespace {

TEST(AppEnvironment, TheBuildEnvironmentOfAnApiBaseUrl) {
  const std::string live(apiBaseUrl(TalvoraEnvironment::LIVE));
  const auto env = buildEnvironmentFor(live, "com.talvora.creator");
  EXPECT_EQ(env.apiBaseUrl, live);
  EXPECT_EQ(env.mainBaseUrl.find("://api."), std::string::npos);
  EXPECT_EQ(env.appId, "com.talvora.creator");
  EXPECT_EQ(env.versionCode, 1);
  EXPECT_EQ(env.versionName, "ios");
  EXPECT_FALSE(env.debugLogging);
  EXPECT_EQ(env.environment, "production");
  EXPECT_EQ(buildEnvironmentFor(live + "/", "").environment, "staging");
  EXPECT_EQ(buildEnvironmentFor(live + "/v2", "").environment, "staging");
  EXPECT_EQ(buildEnvironmentFor(std::string(apiBaseUrl(TalvoraEnvironment::STAGING)), "").environment, "staging");

  const std::pair<const char*, const char*> mains[] = {
      {"https://api.example.test", "https://example.test"},
      {"https://example.test", "https://example.test"},
      {"https://API.example.test", "https://API.example.test"},
      {"https://api.x/?next=http://api.y", "https://x/?next=http://y"},
      {"", ""},
  };
  for (const auto& [url, main] : mains) EXPECT_EQ(buildEnvironmentFor(url, "").mainBaseUrl, main) << url;
  EXPECT_EQ(buildEnvironmentFor("https://api.x", "").appId, "");
  EXPECT_EQ(label(TalvoraEnvironment::STAGING), "env_staging");
  EXPECT_EQ(label(TalvoraEnvironment::LIVE), "env_live");
}

}  // namespace
}  // namespace talvora::shared::ios
