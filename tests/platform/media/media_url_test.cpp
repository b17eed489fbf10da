/*
 * Checks the two gates a media URL passes: parseMediaUrl decides whether it may be played at all,
 * and authorizationFor whether a token goes along with it.
 */
#include <gtest/gtest.h>

#include "platform/media/authorization_policy.hpp"
#include "platform/media/media_engine.hpp"

namespace talvora::platform::media {
namespace {

TEST(ParseMediaUrl, OnlyHttpAndHttpsWithAWellFormedAuthority) {
  for (const char* ok : {"http://127.0.0.1:8080/v.wav", "https://cdn.example/a.mp3?x=1", "HTTPS://Cdn.Example/a"}) {
    EXPECT_EQ(parseMediaUrl(ok), ok);
  }
  for (const char* bad : {"file:///etc/passwd", "data:audio/wav;base64,AAAA", "ftp://h/a", "rtsp://h/a", "appsrc://",
                          "http://", "http://user:pw@h/a", "http://h/a b", "/relative.wav", "", "javascript:x"}) {
    EXPECT_FALSE(parseMediaUrl(bad)) << bad;
  }
}

TEST(AuthorizationFor, SameOriginOverHttpsOrLoopbackHttpOnly) {
  struct Case {
    const char* url;
    const char* base;
    bool sent;
  };
  for (const Case& c : {Case{"https://api.example/v/1.wav", "https://api.example", true},
                        Case{"https://API.example:443/v", "https://api.example/api/v1/", true},
                        Case{"https://cdn.example/v", "https://api.example", false},
                        Case{"https://api.example:8443/v", "https://api.example", false},
                        Case{"http://api.example/v", "http://api.example", false},
                        Case{"http://127.0.0.1:9/v", "http://127.0.0.1:9", true},
                        Case{"http://localhost:9/v", "http://localhost:9", true},
                        Case{"http://127.0.0.1:9/v", "http://localhost:9", false},
                        Case{"http://127.evil.example/v", "http://127.evil.example", false}}) {
    EXPECT_EQ(authorizationFor(c.url, c.base, std::string("t")).has_value(), c.sent) << c.url << " " << c.base;
  }
  EXPECT_EQ(authorizationFor("https://api.example/v", "https://api.example", std::nullopt), std::nullopt);
  // An empty token stays a present, empty value, distinct from the nullopt above.
  EXPECT_EQ(authorizationFor("https://api.example/v", "https://api.example", std::string()), std::string());
}

}  // namespace
}  // namespace talvora::platform::media
