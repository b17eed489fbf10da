/*
 * Pins down the code-point sets and the trimming functions that work with them. The constructor of
 * CodePointSet is checked for merging and rejection, then the three ready-made sets are held
 * against ICU's character data, and a small table shows where they disagree. The trim functions
 * and isBlank take UTF-8 text and one of these sets, so their results rest on decoding as well as
 * on membership, malformed bytes included.
 */
#include "platform/text/whitespace.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/text/utf8.hpp"

namespace talvora::platform::text {
namespace {

static_assert(kUnicodeWhiteSpace.contains(U'\u3000'), "usable in constant expressions");

TEST(CodePointSet, MergesUnsortedOverlappingAndAdjacentRanges) {
  // {5, 12}, {10, 20} and the single 21 join into 5 to 21, and {50, 60} with {61, 70} into 50 to
  // 70. The probes sit on the edges and just outside them, such as 4, 22, 49 and 71.
  const CodePointSet set{{50, 60}, 100, {10, 20}, {5, 12}, 21, {61, 70}, {0x10000, 0x10FFFF}};
  for (char32_t cp : {5, 12, 20, 21, 50, 61, 70, 100, 0x10000, 0x10FFFF})
    EXPECT_TRUE(set.contains(cp)) << static_cast<std::uint32_t>(cp);
  for (char32_t cp : {0, 4, 22, 49, 71, 99, 101, 0xFFFF, 0x110000})
    EXPECT_FALSE(set.contains(cp)) << static_cast<std::uint32_t>(cp);
}

TEST(CodePointSet, RejectsBadRangesAndTooManyRanges) {
  EXPECT_THROW((CodePointSet{{20, 10}}), std::invalid_argument);
  EXPECT_THROW((CodePointSet{{0, 0x110000}}), std::invalid_argument);
  // These are 65 even code points, no two of them adjacent, so merging cannot bring the number of
  // ranges down before the limit is checked.
  std::initializer_list<CodePointRange> many = {
      0,  2,  4,  6,  8,  10, 12,  14,  16,  18,  20,  22,  24,  26,  28,  30,  32,  34,  36,  38,  40, 42,
      44, 46, 48, 50, 52, 54, 56,  58,  60,  62,  64,  66,  68,  70,  72,  74,  76,  78,  80,  82,  84, 86,
      88, 90, 92, 94, 96, 98, 100, 102, 104, 106, 108, 110, 112, 114, 116, 118, 120, 122, 124, 126, 128};
  EXPECT_THROW((CodePointSet{many}), std::length_error);
}

// The sets against ICU's character data, over every code point.
TEST(WhiteSpaceSets, MatchTheirUnicodeDefinitions) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    const auto c = static_cast<UChar32>(cp);
    const bool whiteSpaceProperty = u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
    const auto type = u_charType(c);
    // The categories alone would miss the control characters, so tab to carriage return and U+001C
    // to U+001F are added by hand. U+0085 is a control outside both spans and stays out.
    const bool separatorOrControl = type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR ||
                                    type == U_PARAGRAPH_SEPARATOR || (cp >= 0x09 && cp <= 0x0D) ||
                                    (cp >= 0x1C && cp <= 0x1F);
    ASSERT_EQ(kUnicodeWhiteSpace.contains(cp), whiteSpaceProperty) << std::hex << static_cast<std::uint32_t>(cp);
    ASSERT_EQ(kSeparatorWhiteSpace.contains(cp), separatorOrControl) << std::hex << static_cast<std::uint32_t>(cp);
    ASSERT_EQ(kAsciiWhiteSpace.contains(cp), (cp >= 0x09 && cp <= 0x0D) || cp == 0x20)
        << std::hex << static_cast<std::uint32_t>(cp);
  }
}

TEST(WhiteSpaceSets, DifferWhereTheRulesDiffer) {
  struct Case {
    char32_t cp;
    bool unicode;
    bool separator;
    bool ascii;
  };
  const Case cases[] = {
      {U'\u0085', true, false, false},  {U'\u001C', false, true, false}, {U'\u001F', false, true, false},
      {U'\u00A0', true, true, false},   {U'\u3000', true, true, false},  {U'\u200B', false, false, false},
      {U'\uFEFF', false, false, false}, {U'\u000B', true, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kUnicodeWhiteSpace.contains(c.cp), c.unicode) << std::hex << static_cast<std::uint32_t>(c.cp);
    EXPECT_EQ(kSeparatorWhiteSpace.contains(c.cp), c.separator) << std::hex << static_cast<std::uint32_t>(c.cp);
    EXPECT_EQ(kAsciiWhiteSpace.contains(c.cp), c.ascii) << std::hex << static_cast<std::uint32_t>(c.cp);
  }
}

TEST(Trim, RemovesOnlyTheSetsCodePointsAtTheEnds) {
  const std::string nbsp = "\xC2\xA0";
  const std::string nel = "\xC2\x85";
  const std::string text = " \t" + nbsp + "a b" + nbsp + "\n";
  EXPECT_EQ(trim(text, kUnicodeWhiteSpace), "a b");
  EXPECT_EQ(trim(text, kAsciiWhiteSpace), nbsp + "a b" + nbsp);
  EXPECT_EQ(trimStart(text, kUnicodeWhiteSpace), "a b" + nbsp + "\n");
  EXPECT_EQ(trimEnd(text, kUnicodeWhiteSpace), " \t" + nbsp + "a b");
  EXPECT_EQ(trim(nel + "x" + nel, kUnicodeWhiteSpace), "x");
  // U+0085 is white space by the Unicode property but not in the separator set, so the same text
  // comes back whole here.
  EXPECT_EQ(trim(nel + "x" + nel, kSeparatorWhiteSpace), nel + "x" + nel);
  EXPECT_EQ(trim("   ", kUnicodeWhiteSpace), "");
  EXPECT_EQ(trim("", kUnicodeWhiteSpace), "");
  // Malformed bytes count as U+FFFD, which is never white space.
  EXPECT_EQ(trim(" \x80 ", kUnicodeWhiteSpace), "\x80");
  EXPECT_EQ(trim(" \xE3\x80", kUnicodeWhiteSpace), "\xE3\x80");  // a cut-off U+3000
  // The end, where sequences and stray bytes meet (U+3000 is white space).
  const std::pair<std::string, std::string> ends[] = {
      {"a\xE3\x80\x80", "a"},
      {"a\x80\xE3\x80\x80", "a\x80"},
      {"x\xE3\x80\x80\x80", "x\xE3\x80\x80\x80"},
      {"\xE3\x80\x80 \xE3\x80\x80", ""},
      {"\xF0\x9F\x98 ", "\xF0\x9F\x98"},
      {"\xC3\xA9\xE3\x80\x80 ", "\xC3\xA9"},
      {"\xBF\xBF\xBF\xBF", "\xBF\xBF\xBF\xBF"},
  };
  // Trimming from the end must find where the last sequence begins. In "x\xE3\x80\x80\x80" the
  // final byte is a stray continuation, so trimming stops there and the complete U+3000 before it
  // stays.
  for (const auto& [in, out] : ends) EXPECT_EQ(trimEnd(in, kUnicodeWhiteSpace), out) << in;

  const std::string_view view = text;
  // Space and tab take one byte each and the no-break space two, so "a b" starts at byte 4. The
  // result points into the caller's text and must not outlive it.
  EXPECT_EQ(trim(view, kUnicodeWhiteSpace).data(), view.data() + 4);  // a view into the argument
}

TEST(IsBlank, IsEmptyOrOnlyWhiteSpace) {
  EXPECT_TRUE(isBlank("", kAsciiWhiteSpace));
  EXPECT_TRUE(isBlank(" \t\r\n", kAsciiWhiteSpace));
  EXPECT_TRUE(isBlank("\xE3\x80\x80", kUnicodeWhiteSpace));
  EXPECT_FALSE(isBlank("\xE3\x80\x80", kAsciiWhiteSpace));
  EXPECT_TRUE(isBlank("\x1C", kSeparatorWhiteSpace));
  EXPECT_FALSE(isBlank("\x1C", kUnicodeWhiteSpace));
  EXPECT_FALSE(isBlank("  .  ", kUnicodeWhiteSpace));
  // Built with a length, because a plain "\0" literal would convert to an empty string and count
  // as blank.
  EXPECT_FALSE(isBlank(std::string(1, '\0'), kUnicodeWhiteSpace));
}

}  // namespace
}  // namespace talvora::platform::text
