/*
 * Pins down case mapping for UTF-8 text at two levels: ASCII functions that leave other bytes
 * alone, and Unicode functions that may change the length of the text. Expected values are written
 * as raw bytes, so the results do not depend on the source file's encoding. Where a letter such as
 * e follows an escape, the literal is split, because a hex escape would otherwise swallow it as
 * another digit.
 */
#include "platform/text/case.hpp"

#include <gtest/gtest.h>

namespace talvora::platform::text {
namespace {

TEST(AsciiCase, MapsOnlyAsciiLetters) {
  EXPECT_EQ(toLowerAscii("Hello, WORLD 123 \xC3\x80"), "hello, world 123 \xC3\x80");  // À untouched
  EXPECT_EQ(toUpperAscii("zh-Hans \xC3\xA9"), "ZH-HANS \xC3\xA9");
  EXPECT_EQ(toLowerAscii(""), "");
}

TEST(UnicodeCase, UsesRootRulesIndependentOfLocale) {
  struct Case {
    const char* name;
    std::string input;
    std::string lower;
    std::string upper;
  };
  // Case mapping is not always one to one or reversible. The final sigma row lower-cases the same
  // capital to two forms, the second used at the end of a word, and a malformed byte comes back as
  // U+FFFD, growing from one byte to three.
  const Case cases[] = {
      {"ascii", "MiXeD", "mixed", "MIXED"},
      {"latin",
       "\xC3\x80"
       "\xC3\xA9",
       "\xC3\xA0"
       "\xC3\xA9",
       "\xC3\x80"
       "\xC3\x89"},
      // No Turkish tailoring: I lower-cases to i, and dotted capital I keeps its dot.
      {"dotted capital I", "I\xC4\xB0", "ii\xCC\x87", "I\xC4\xB0"},
      {"sharp s grows",
       "stra\xC3\x9F"
       "e",
       "stra\xC3\x9F"
       "e",
       "STRASSE"},
      {"final sigma", "\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82", "\xCE\xA3\xCE\x91\xCE\xA3"},
      {"outside the BMP", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},  // Deseret
      {"malformed byte", "A\x80", "a\xEF\xBF\xBD", "A\xEF\xBF\xBD"},
      {"empty", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toLowerUnicode(c.input), c.lower) << c.name;
    EXPECT_EQ(toUpperUnicode(c.input), c.upper) << c.name;
  }
}

TEST(UnicodeCase, HandlesResultsLongerThanTheInput) {
  // Each "ŉ" (2 bytes, 1 unit) upper-cases to "ʼN" (2 units): the buffer must grow.
  std::string input;
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    input += "\xC5\x89";
    expected +=
        "\xCA\xBC"
        "N";
  }
  // The input is 200 bytes and the result 300, so a buffer sized from the input's bytes or units
  // would be too small.
  EXPECT_EQ(toUpperUnicode(input), expected);
}

TEST(UnicodeCase, TitleCasesTheFirstCharacterOnly) {
  // Only the first character may change: "ON HOLD" keeps its capitals, and a leading space is not
  // skipped to reach the x. One character can become two, as sharp s gives "Ss".
  const std::pair<const char*, const char*> cases[] = {
      {"on hold", "On hold"},
      {"ON HOLD", "ON HOLD"},
      {"\xC7\x86"
       "emal",
       "\xC7\x85"
       "emal"},  // dz digraph: title case, not upper case
      {"\xC3\x9F", "Ss"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9"},
      {" x", " x"},
      {"1a", "1a"},
      {"", ""},
  };
  for (const auto& [input, title] : cases) EXPECT_EQ(titleCaseFirst(input), title) << input;
  EXPECT_TRUE(startsWithLowerCase("a"));
  EXPECT_TRUE(startsWithLowerCase("\xC3\x9F"));
  EXPECT_TRUE(startsWithLowerCase("\xCA\xB0"));  // a modifier letter with the Lowercase property
  EXPECT_FALSE(startsWithLowerCase("A"));
  // The title-case digraph counts as not lower case, just like a digit or an empty string.
  EXPECT_FALSE(startsWithLowerCase("\xC7\x85"));
  EXPECT_FALSE(startsWithLowerCase("1"));
  EXPECT_FALSE(startsWithLowerCase(""));
}

}  // namespace
}  // namespace talvora::platform::text
