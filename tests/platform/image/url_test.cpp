/*
 * Checks which URLs the image module agrees to fetch, by running one predicate over a table of
 * URLs and expected answers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/image/image_url.hpp"

namespace talvora::platform::image {
namespace {

TEST(ImageUrl, OnlyAbsoluteHttpAndHttpsWithAHostAreFetched) {
  // An @ is refused in the host part, where it marks user information, but accepted in a query.
  // The case with a zero byte passes its length, 26: 21 characters, the zero and ".png". Without
  // the length the string would end at the zero and become an acceptable URL.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://cdn.example/scene.png", true},
      {"http://127.0.0.1:8080/a.gif?v=2#x", true},
      {"HTTPS://CDN.EXAMPLE/A.PNG", true},
      {"http://[::1]:9000/img", true},
      {"https://user@cdn.example/a.png", false},
      {"http://a:b@cdn.example/x.png", false},
      {"http://cdn.example@evil.example/x.png", false},
      {"https://cdn.example/a.png?by=a@b", true},
      {"file:///etc/passwd", false},
      {"FILE://localhost/etc/passwd", false},
      {"data:image/png;base64,iVBORw0KGgo=", false},
      {"ftp://cdn.example/a.png", false},
      {"javascript:alert(1)", false},
      {"httpx://cdn.example/a.png", false},
      {"https:/cdn.example/a.png", false},
      {"https:cdn.example", false},
      {"https:///path-only", false},
      {"https://:443/no-host", false},
      {"https://user@/no-host", false},
      {"/relative/path.png", false},
      {"cdn.example/a.png", false},
      {" https://cdn.example/a.png", false},
      {"https://cdn.example/a b.png", false},
      {"https://cdn.example/a.png\r\nX-Injected: 1", false},
      {std::string("https://cdn.example/a\0.png", 26), false},
      {"", false},
  };
  for (const auto& [url, fetchable] : cases) {
    EXPECT_EQ(isFetchableImageUrl(url), fetchable) << url;
  }
}

}  // namespace
}  // namespace talvora::platform::image
