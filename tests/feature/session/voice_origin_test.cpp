/*
 * Checks that a voice URL matches the API base only when scheme, host and effective port all
 * agree. The path plays no part, and relative or empty URLs never match.
 */
#include "feature/session/engine/voice_origin.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvora::feature::session {
namespace {

TEST(VoiceOrigin, OnlyTheApiOriginItselfMayHearTheAuthorization) {
  const std::string api = "https://api.example.com/";
  struct Case {
    std::string url;
    bool expected;
  };
  // Port 443 equals the https default, so naming it changes nothing, while 8443 differs. User info
  // before the host rules a URL out even when the host matches.
  const std::vector<Case> cases = {
      {"https://api.example.com/api/v1/voice/synthesized/0123456789abcdef0123456789abcdef", true},
      {"https://API.Example.COM/api/v1/voice/x", true},
      {"https://api.example.com:443/api/v1/voice/x", true},
      {"http://api.example.com/api/v1/voice/x", false},
      {"https://api.example.com:8443/api/v1/voice/x", false},
      {"https://cdn.example.com/voice/x.mp3", false},
      {"https://api.example.com.evil.test/voice", false},
      {"https://api.example.com@evil.test/voice", false},
      {"https://user:pw@api.example.com/voice", false},
      {"/api/v1/voice/synthesized/0123456789abcdef0123456789abcdef", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(voiceUrlHasApiOrigin(c.url, api), c.expected) << c.url;
  EXPECT_TRUE(voiceUrlHasApiOrigin("http://127.0.0.1:8080/api/v1/voice/x", "http://127.0.0.1:8080"));
  // The base may differ in letter case, spell out port 80 and carry a path.
  EXPECT_TRUE(voiceUrlHasApiOrigin("http://localhost/api/v1/voice/x", "http://LOCALHOST:80/base"));
}

}  // namespace
}  // namespace talvora::feature::session
