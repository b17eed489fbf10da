/*
 * Checks reading, comparing, building and navigating JSON trees from their outside behaviour: text
 * goes through parseJson, and the resulting element is asked for typed values, members or
 * equality. The typed readers answer with an empty optional when the element does not fit, while
 * narrowing to the wrong container and making a non-finite number throw JsonError. Numbers keep
 * their source text until a reader converts them, so several cases look at the literal and others
 * at the converted value. The two large tables hold the numeric limits; a row sets one literal
 * against the expected answers of the readers.
 */
#include "platform/json/json_element.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "platform/json/json_error.hpp"
#include "platform/json/json_parser.hpp"
#include "platform/json/json_writer.hpp"

namespace talvora::platform::json {
namespace {

using std::nullopt;
using std::optional;

TEST(JsonElement, ReadsPrimitivesStrictlyUnlessQuotedNumbersAreAccepted) {
  struct Case {
    const char* json;
    optional<std::int32_t> int32;
    // Expected when QuotedNumbers::Accept is passed. It differs from the strict column just for
    // strings: "42" in quotes gives nothing strictly and 42 here, while "1e3" in quotes stays
    // empty because an exponent form is no integer.
    optional<std::int32_t> int32Quoted;
    optional<std::int64_t> int64;
    optional<double> number;
    optional<double> numberQuoted;
    optional<bool> boolean;
  };
  // Integer readers go by the spelling as well as the value: 1.0 and 1e3 are whole numbers yet
  // give no integer. The limits come in pairs: 2147483648 is one past int32 and still fits int64,
  // and 9223372036854775808 is one past int64 and is left to asDouble. For doubles, 1e400 is too
  // large and gives nothing, but 1e-400 is too small and gives 0.0.
  const Case cases[] = {
      {"42", 42, 42, 42, 42.0, 42.0, nullopt},
      {"\"42\"", nullopt, 42, nullopt, nullopt, 42.0, nullopt},
      {"-2147483648", std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min(), -2147483648LL,
       -2147483648.0, -2147483648.0, nullopt},
      {"2147483648", nullopt, nullopt, 2147483648LL, 2147483648.0, 2147483648.0, nullopt},
      {"9223372036854775807", nullopt, nullopt, std::numeric_limits<std::int64_t>::max(), 9223372036854775807.0,
       9223372036854775807.0, nullopt},
      {"9223372036854775808", nullopt, nullopt, nullopt, 9223372036854775808.0, 9223372036854775808.0, nullopt},
      {"1.0", nullopt, nullopt, nullopt, 1.0, 1.0, nullopt},
      {"1e3", nullopt, nullopt, nullopt, 1000.0, 1000.0, nullopt},
      {"-0", 0, 0, 0, -0.0, -0.0, nullopt},
      {"1e400", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt},
      {"1e-400", nullopt, nullopt, nullopt, 0.0, 0.0, nullopt},
      {"\" 42\"", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt},
      {"\"1e3\"", nullopt, nullopt, nullopt, nullopt, 1000.0, nullopt},
      // A quoted number is held to the whole number grammar, exponents of any length included.
      {"\"-0.5e-3\"", nullopt, nullopt, nullopt, nullopt, -0.0005, nullopt},
      {"\"1e0000000001\"", nullopt, nullopt, nullopt, nullopt, 10.0, nullopt},
      {"\"\"", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt},
      {"\"-\"", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt},
      {"\"01\"", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt},
      {"\"1.\"", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt},
      {"\"1e\"", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt},
      {"true", nullopt, nullopt, nullopt, nullopt, nullopt, true},
      {"false", nullopt, nullopt, nullopt, nullopt, nullopt, false},
      {"\"true\"", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt},
      {"null", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt},
      {"[1]", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt},
  };
  for (const auto& c : cases) {
    // Naming the element lets the six reads share one parse; reading does not consume it, so the
    // strict and accepting calls see the same literal.
    const JsonElement e = parseJson(c.json);
    EXPECT_EQ(e.asInt32(), c.int32) << c.json;
    EXPECT_EQ(e.asInt32(QuotedNumbers::Accept), c.int32Quoted) << c.json;
    EXPECT_EQ(e.asInt64(), c.int64) << c.json;
    EXPECT_EQ(e.asDouble(), c.number) << c.json;
    EXPECT_EQ(e.asDouble(QuotedNumbers::Accept), c.numberQuoted) << c.json;
    EXPECT_EQ(e.asBoolean(), c.boolean) << c.json;
  }
  // The table cannot show this, because -0.0 == 0.0 holds in floating point; the sign has to be
  // asked for separately.
  EXPECT_TRUE(std::signbit(*parseJson("-0").asDouble()));
}

TEST(JsonElement, ReadsDoublesOutOfRangeByTheirMagnitudeNotTheirExponentsSign) {
  // Long enough that the digits alone leave double's range, so an exponent of the opposite sign
  // can either bring the value back or fail to.
  const std::string zeros(400, '0');
  struct Case {
    std::string json;
    optional<double> number;
  };
  // The digits and the exponent have to be weighed together. "1" with 400 zeros and e-1 is 1e399,
  // too large despite the negative exponent; "0." with 400 zeros and 1e800 is 1e-401 times 1e800,
  // again 1e399. In the other direction, 1e400 with e-800 is 1e-400, which becomes zero. If
  // exponents wrapped at 64 bits, 1e18446744073709551616 would read as 1e0. Near the bottom,
  // 2.4e-324 is less than half the smallest subnormal and rounds to zero, keeping its sign.
  const Case cases[] = {
      {"1" + zeros + "e-1", nullopt},  // about 1e399
      {"-1" + zeros + ".5e-2", nullopt},
      {"0." + zeros + "1e800", nullopt},
      {"1e99999", nullopt},
      // Exponents past any integer's range saturate: none wraps round to a small power.
      {"1e18446744073709551615", nullopt},
      {"1e18446744073709551616", nullopt},
      {"1e9223372036854775808", nullopt},
      {"-1e18446744073709551615", nullopt},
      {"1e-18446744073709551615", 0.0},
      {"1e-18446744073709551616", 0.0},
      {"-1e-18446744073709551615", -0.0},
      {"0." + zeros + "1e18446744073709551615", nullopt},
      {"1" + zeros + "e-18446744073709551615", 0.0},
      {"1.7976931348623159e308", nullopt},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"-1.7976931348623157e308", -std::numeric_limits<double>::max()},
      {"0." + zeros + "1", 0.0},  // about 1e-401
      {"-0." + zeros + "1", -0.0},
      {"1" + zeros + "e-800", 0.0},
      {"1e-99999", 0.0},
      {"2.4e-324", 0.0},
      {"-2.4e-324", -0.0},
      {"4.9e-324", std::numeric_limits<double>::denorm_min()},
      {"-4.9e-324", -std::numeric_limits<double>::denorm_min()},
      {"2.2250738585072014e-308", std::numeric_limits<double>::min()},
      {"1e-310", 1e-310},
      {"0." + zeros + "e99999", 0.0},
      {"-0.0e-99999", -0.0},
  };
  for (const auto& c : cases) {
    const auto got = parseJson(c.json).asDouble();
    EXPECT_EQ(got, c.number) << c.json;
    // Both sides must hold a value before being dereferenced. The sign check catches an underflow
    // that loses its minus, which the equality above lets through.
    if (got && c.number) {
      EXPECT_EQ(std::signbit(*got), std::signbit(*c.number)) << c.json;
    }
  }
  // Such a literal keeps its text, and a string that looks like one is left alone.
  const JsonElement both = parseJson(R"(["7e18446744073709551615",-2.5E+18446744073709551615])");
  // The first element is a string, so its content is plain text; the second is a number, whose
  // capital E and plus sign must survive although no double can hold it.
  EXPECT_EQ(both[0].stringContent(), "7e18446744073709551615");
  EXPECT_EQ(both[1].primitiveText(), "-2.5E+18446744073709551615");
}

TEST(JsonElement, GivesPrimitiveTextOfStringsNumbersAndBooleansOnly) {
  // Strings come back with their escapes resolved, whereas numbers come back as written, so 3.50
  // does not shrink to 3.5.
  EXPECT_EQ(parseJson(R"("a\"b")").primitiveText(), "a\"b");
  EXPECT_EQ(parseJson("3.50").primitiveText(), "3.50");
  EXPECT_EQ(parseJson("true").primitiveText(), "true");
  EXPECT_EQ(parseJson("3.50").stringContent(), nullopt);
  EXPECT_EQ(parseJson("null").primitiveText(), nullopt);
  EXPECT_EQ(parseJson("{}").primitiveText(), nullopt);
}

TEST(JsonElement, ComparesKindQuotingTextAndMemberOrder) {
  const JsonElement a = parseJson(R"({"a":1,"b":[1,"x",null]})");
  EXPECT_EQ(a, parseJson(R"( { "a" : 1 , "b" : [ 1 , "x" , null ] } )"));
  // These differ from the first tree in one respect at a time: member order, 1 against 1.0, a
  // quoted 1, a missing last element, {} for null, and the case of a key. Equality of numbers is
  // therefore by text, not by value.
  const char* different[] = {R"({"b":[1,"x",null],"a":1})",   R"({"a":1.0,"b":[1,"x",null]})",
                             R"({"a":"1","b":[1,"x",null]})", R"({"a":1,"b":[1,"x"]})",
                             R"({"a":1,"b":[1,"x",{}]})",     R"({"A":1,"b":[1,"x",null]})"};
  for (const char* d : different) EXPECT_NE(a, parseJson(d)) << d;
  EXPECT_NE(parseJson("[]"), parseJson("{}"));
  EXPECT_NE(parseJson("null"), parseJson("{}"));
  EXPECT_EQ(JsonElement(), parseJson("null"));
  EXPECT_EQ(JsonObject(), parseJson("{}"));
  EXPECT_EQ(JsonArray(), parseJson("[]"));
}

TEST(JsonElement, BuildsTreesThatEqualParsedOnes) {
  // makeNumber(1.0) has to produce the text 1.0, since a tree holding plain 1 would compare
  // unequal to the parsed one below. The parsed subtree likewise has to keep 3.50 as it was.
  const JsonObject built({{"name", JsonElement::makeString("x")},
                          {"n", JsonElement::makeInteger(-7)},
                          {"d", JsonElement::makeNumber(1.0)},
                          {"list", JsonArray({JsonElement::makeBoolean(true), JsonElement()})},
                          {"tree", parseJson(R"({"deep":[3.50]})")}});
  EXPECT_EQ(built, parseJson(R"({"name":"x","n":-7,"d":1.0,"list":[true,null],"tree":{"deep":[3.50]}})"));
  // Repeated keys in a built object follow the parser's rule: the later value wins and one member
  // is written.
  EXPECT_EQ(writeJson(JsonObject({{"k", JsonElement::makeInteger(1)}, {"k", JsonElement::makeInteger(2)}})),
            R"({"k":2})");
  // JSON has no spelling for NaN or infinity, so the refusal comes when the element is made,
  // before any writing.
  EXPECT_THROW(JsonElement::makeNumber(std::nan("")), JsonError);
  EXPECT_THROW(JsonElement::makeNumber(-std::numeric_limits<double>::infinity()), JsonError);
}

TEST(JsonElement, NarrowsToObjectOrArrayOnlyFromThatKind) {
  const JsonElement list = parseJson("[1,2]");
  EXPECT_EQ(JsonArray(list).size(), 2u);
  try {
    // ADD_FAILURE is reached only if the conversion does not throw. A try block is used in place
    // of EXPECT_THROW because the message is checked too.
    JsonObject{list};
    ADD_FAILURE() << "an array became an object";
  } catch (const JsonError& e) {
    EXPECT_STREQ(e.what(), "Expected an object but found an array at $");
  }
  // A string whose content looks like an array is still a string; narrowing does not parse it.
  EXPECT_THROW(JsonArray{parseJson("\"[]\"")}, JsonError);
}

TEST(JsonElement, LooksUpMembersAndElements) {
  const JsonElement tree = parseJson(R"({"a":[10,20],"b":null})");
  EXPECT_TRUE(tree.contains("b"));
  // A member holding null is found and is null, while a missing member gives an empty optional.
  // Callers can tell the two apart.
  EXPECT_TRUE(tree.find("b")->isNull());
  EXPECT_FALSE(tree.find("c").has_value());
  const JsonElement list = *tree.find("a");
  EXPECT_EQ(list[1].asInt32(), 20);
  // Asking an array for a member is answered as not found and does not throw, unlike narrowing it
  // to an object.
  EXPECT_FALSE(list.find("a").has_value());
  EXPECT_FALSE(list.contains("a"));
  int sum = 0;
  for (const JsonElement& e : list.elements()) sum += *e.asInt32();
  EXPECT_EQ(sum, 30);
  EXPECT_EQ(parseJson("7").size(), 0u);
  EXPECT_EQ(parseJson("7").elements().begin(), parseJson("7").elements().end());
}

}  // namespace
}  // namespace talvora::platform::json
