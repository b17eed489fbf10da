/*
 * Checks the parsing of Content-Type values and the recognition of JSON types, including the text
 * that must be refused.
 */
#include "platform/http/content_type.hpp"

#include <gtest/gtest.h>

namespace talvora::platform::http {
namespace {

TEST(ContentType, ParsesTypeCaseInsensitivelyAndKeepsParametersApart) {
  // The semicolon inside the quotes belongs to the value of "b", while the unquoted one after "a"
  // ends the boundary.
  auto ct = ContentType::parse("Application/JSON; Charset=\"utf-8\" ; boundary=a;b=\"x;y\"");
  ASSERT_TRUE(ct);
  EXPECT_EQ(ct->mediaType(), "application/json");
  EXPECT_EQ(ct->parameter("charset"), "utf-8");
  EXPECT_EQ(ct->parameter("BOUNDARY"), "a");
  EXPECT_EQ(ct->parameter("b"), "x;y");
  EXPECT_FALSE(ct->parameter("missing"));
}

TEST(ContentType, JsonTypes) {
  // A "+json" suffix needs a name before it, so "application/+json" does not count, and "json"
  // elsewhere in the subtype is not enough.
  const std::pair<const char*, bool> cases[] = {
      {"application/json", true},
      {"application/problem+json", true},
      {"APPLICATION/VND.X+JSON; v=1", true},
      {"application/+json", false},
      {"text/json", false},
      {"application/jsonp", false},
      {"text/html; charset=utf-8", false},
      {"application/x-json-stream", false},
  };
  for (const auto& [text, json] : cases) {
    auto ct = ContentType::parse(text);
    ASSERT_TRUE(ct) << text;
    EXPECT_EQ(ct->isJson(), json) << text;
  }
}

TEST(ContentType, RefusesTextWithoutTypeAndSubtype) {
  // The last text has both parts but a space within the type.
  for (const char* text : {"", "json", "application/", "/json", "a b/c"})
    EXPECT_FALSE(ContentType::parse(text)) << text;
}

}  // namespace
}  // namespace talvora::platform::http
