#include "platform/http/url.hpp"

#include <gtest/gtest.h>

#include "platform/http/transport_errors.hpp"

namespace talvora::platform::http {
namespace {

TEST(EncodePathSegment, KeepsAnyIdInsideOneSegment) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc-DEF_1.2~", "abc-DEF_1.2~"},
      {"a/b", "a%2Fb"},
      {"a?b#c", "a%3Fb%23c"},
      {"100%", "100%25"},
      {"two words", "two%20words"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "%2E%2E%2E"},
      {"a..b", "a..b"},
  };
  for (const auto& [id, encoded] : cases) EXPECT_EQ(encodePathSegment(id), encoded) << id;
  EXPECT_THROW(encodePathSegment(""), EmptyPathSegmentError);
}

TEST(ResolveUrl, PathsTakeTheBaseOriginAndReplaceItsPath) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"https://api.example.test", "/api/v1/me", "https://api.example.test/api/v1/me"},
      {"https://api.example.test/", "/api/v1/me", "https://api.example.test/api/v1/me"},
      {"http://127.0.0.1:8080/base/path", "/api/v1/me", "http://127.0.0.1:8080/api/v1/me"},
      {"http://h/base/dir/file?q=1", "rel", "http://h/base/dir/rel"},
      {"http://h/base/", "", "http://h/base/"},
      {"http://h/base", "https://other.test/x", "https://other.test/x"},
      // Sent as given: no dot-segment removal.
      {"http://h", "/a/../b/./c", "http://h/a/../b/./c"},
  };
  for (const auto& [base, url, expected] : cases) EXPECT_EQ(resolveUrl(base, url), expected) << base << " + " << url;
}

TEST(ResolveUrl, ReferencesResolveAsTheRfcExamplesWithoutDotSegments) {
  const std::string base = "http://a/b/c/d;p?q";
  const std::pair<std::string, std::string> cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
      // A network-path reference names another host, whatever follows it.
      {"//other.test:8443/x?y", "http://other.test:8443/x?y"},
      {"//other.test", "http://other.test"},
  };
  for (const auto& [ref, expected] : cases) EXPECT_EQ(resolveUrl(base, ref), expected) << ref;
  EXPECT_EQ(resolveUrl("https://api.example.test", "g"), "https://api.example.test/g");
  EXPECT_EQ(resolveUrl("https://api.example.test/x#f", "//cdn.example.test/v"), "https://cdn.example.test/v");
  EXPECT_FALSE(sameOrigin(resolveUrl("https://api.example.test/", "//other.test/x"), "https://api.example.test/"));
}

TEST(SameOrigin, ComparesSchemeHostAndPortAndNeverTrustsUserinfo) {
  const std::string base = "https://api.example.test/api/v1/";
  const std::pair<std::string, bool> cases[] = {
      {"https://api.example.test/api/v1/me", true},
      {"https://api.example.test", true},
      {"https://api.example.test:443/x?q=1#f", true},
      {"HTTPS://API.Example.TEST/x", true},
      {"https://api.example.test:/x", true},
      {"https://api.example.test:0443/x", true},
      {"http://api.example.test/x", false},
      {"HTTP://api.example.test/x", false},
      {"https://api.example.test:8443/x", false},
      {"https://other.test/x", false},
      {"https://api.example.test.other.test/x", false},
      {"https://api.example.test@other.test/x", false},
      {"https://user:pw@api.example.test/x", false},
      {"https://api.example.test:443@other.test/", false},
      {"https://other.test\\@api.example.test/", false},
      {"https://api.example.test%2Eother.test/", false},
      {"https://other.test#@api.example.test/", false},
      {"https://other.test?@api.example.test/", false},
      {"https:///x", false},
      {"https://api.example.test:99999/", false},
      {"https://api.example.test:4a3/", false},
      {"/api/v1/me", false},
      {"", false},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(sameOrigin(url, base), expected) << url;

  const std::tuple<std::string, std::string, bool> pairs[] = {
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080", true},
      {"http://127.0.0.1/a", "http://127.0.0.1:80/", true},
      {"http://127.0.0.1:8081/a", "http://127.0.0.1:8080", false},
      {"http://[::1]:8080/a", "http://[::1]:8080/", true},
      {"http://[::1]/a", "http://[::2]/", false},
      {"http://localhost/a", "http://127.0.0.1/", false},
      {"ws://h/a", "ws://h:1/", false},
      {"ws://h/a", "ws://h/b", true},
      // A base with userinfo matches nothing either.
      {"https://h/a", "https://u@h/", false},
  };
  for (const auto& [url, baseUrl, expected] : pairs)
    EXPECT_EQ(sameOrigin(url, baseUrl), expected) << url << " vs " << baseUrl;
}

TEST(AppendQuery, EncodesNamesAndValuesInOrder) {
  EXPECT_EQ(appendQuery("http://h/p", {{"page", "1"}, {"q", "a b&c=d/é"}, {"page", "2"}}),
            "http://h/p?page=1&q=a%20b%26c%3Dd%2F%C3%A9&page=2");
  EXPECT_EQ(appendQuery("http://h/p?x=1", {{"y", "2"}}), "http://h/p?x=1&y=2");
  EXPECT_EQ(appendQuery("http://h/p", {}), "http://h/p");
}

}  // namespace
}  // namespace talvora::platform::http
