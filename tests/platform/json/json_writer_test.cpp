/*
 * Pins the JSON writer's output by comparing it with exact literals and by parsing it back, so
 * both spelling and meaning are held. The cases go from single strings, through nested containers
 * and numbers, to parsed trees written out again.
 */
#include "platform/json/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/json/json_error.hpp"
#include "platform/json/json_parser.hpp"

namespace talvora::platform::json {
namespace {

TEST(JsonWriter, EscapesStandardlyAndKeepsOtherTextAsIs) {
  JsonWriter w;
  w.string("q\" b\\ \b\f\n\r\t \x01\x1f / \x7f é 😀");
  EXPECT_EQ(w.text(), "\"q\\\" b\\\\ \\b\\f\\n\\r\\t \\u0001\\u001f / \x7f é 😀\"");
  EXPECT_EQ(parseJson(w.text()).stringContent(), "q\" b\\ \b\f\n\r\t \x01\x1f / \x7f é 😀");
}

TEST(JsonWriter, ReplacesInvalidUtf8SoTheTextReadsBack) {
  JsonWriter w;
  // The literal is split because a hex escape swallows every hex digit after it, so "\xffb" would
  // be one escape. Each rejected byte becomes its own U+FFFD: two for c0 af, three for the
  // surrogate ed a0 80, while the valid ef bf bd stays single.
  w.string(
      "a\xff"
      "b\xc0\xaf"
      "c\xed\xa0\x80"
      "d\xef\xbf\xbd");
  EXPECT_EQ(parseJson(w.text()).stringContent(),
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd\xef\xbf\xbd"
            "c\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"
            "d\xef\xbf\xbd");
}

TEST(JsonWriter, PlacesSeparatorsAndWritesNumbers) {
  JsonWriter w;
  w.beginObject();
  w.key("a");
  w.beginArray();
  w.integer(-9223372036854775807 - 1);
  w.number(1.0);
  w.number(0.1);
  w.number(1.5e-7);
  w.number(-0.0);
  w.boolean(false);
  w.null();
  w.beginObject();
  w.endObject();
  w.endArray();
  w.key("b");
  w.string("");
  w.endObject();
  EXPECT_EQ(w.text(), R"({"a":[-9223372036854775808,1.0,0.1,1.5E-7,-0.0,false,null,{}],"b":""})");
  EXPECT_THROW(w.number(std::nan("")), JsonError);
  EXPECT_THROW(w.number(std::numeric_limits<double>::infinity()), JsonError);
}

TEST(JsonWriter, WritesTreesFromTheirLiteralTextIdenticallyEveryTime) {
  const std::string compact =
      R"({"n":[3.50,1e3,-0,1E+2,12345678901234567890],"s":"\"\n\u00e9","t":true,"x":null,"o":{"z":{},"a":[]}})";
  const JsonElement tree = parseJson(compact);
  const std::string once = writeJson(tree);
  EXPECT_EQ(once, R"({"n":[3.50,1e3,-0,1E+2,12345678901234567890],"s":"\"\né","t":true,"x":null,"o":{"z":{},"a":[]}})");
  EXPECT_EQ(writeJson(parseJson(once)), once);
}

}  // namespace
}  // namespace talvora::platform::json
