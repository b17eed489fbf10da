#include "platform/text/utf16.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace talvora::platform::text {
namespace {

// "a", U+1F600 (a surrogate pair in UTF-16), "b": units a=0, pair=1..2, b=3.
const std::string kPair =
    "a\xF0\x9F\x98\x80"
    "b";
const std::string kEuro = "\xE2\x82\xAC";  // U+20AC, one unit, three bytes

TEST(Utf16Length, CountsCodeUnitsNotBytes) {
  EXPECT_EQ(utf16Length(""), 0u);
  EXPECT_EQ(utf16Length("abc"), 3u);
  EXPECT_EQ(utf16Length(kEuro), 1u);
  EXPECT_EQ(utf16Length(kPair), 4u);
  // Each malformed sequence is one U+FFFD.
  EXPECT_EQ(utf16Length("\xE2\x82"
                        "a\x80\x80"),
            4u);
}

TEST(TakeUtf16, NeverSplitsASurrogatePair) {
  EXPECT_EQ(takeUtf16(kPair, 0), "");
  EXPECT_EQ(takeUtf16(kPair, 1), "a");
  EXPECT_EQ(takeUtf16(kPair, 2), "a");  // the pair does not fit: cut before it
  EXPECT_EQ(takeUtf16(kPair, 3), "a\xF0\x9F\x98\x80");
  EXPECT_EQ(takeUtf16(kPair, 4), kPair);
  EXPECT_EQ(takeUtf16(kPair, 1000), kPair);
  EXPECT_EQ(takeUtf16("a" + kEuro + "b", 2), "a" + kEuro);
}

TEST(SubstringUtf16, ClampsAndKeepsPairsWhole) {
  EXPECT_EQ(substringUtf16(kPair, 1, 3), "\xF0\x9F\x98\x80");
  EXPECT_EQ(substringUtf16(kPair, 0, 2), "a");  // end inside the pair moves back
  EXPECT_EQ(substringUtf16(kPair, 2, 4),
            "\xF0\x9F\x98\x80"
            "b");  // begin inside it, too
  EXPECT_EQ(substringUtf16(kPair, 3, 100), "b");
  EXPECT_EQ(substringUtf16(kPair, 4, 100), "");
  EXPECT_EQ(substringUtf16(kPair, 50, 100), "");
  EXPECT_EQ(substringUtf16(kPair, 3, 1), "");
}

TEST(Utf16Offsets, ConvertBetweenBytesAndUnits) {
  // Bytes: a=0, pair=1..4, b=5; units: a=0, pair=1..2, b=3.
  struct Case {
    std::size_t units;
    std::size_t byte;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{3, 5}, Case{4, 6}, Case{9, 6}}) {
    EXPECT_EQ(utf16OffsetToByte(kPair, c.units), c.byte) << c.units;
  }
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{1, 3}, Case{3, 5}, Case{4, 6}, Case{4, 60}}) {
    EXPECT_EQ(byteOffsetToUtf16(kPair, c.byte), c.units) << c.byte;
  }
}

TEST(CompareUtf16, OrdersByCodeUnitsNotCodePoints) {
  const std::string uFFFF = "\xEF\xBF\xBF";
  const std::string uE000 = "\xEE\x80\x80";
  const std::string u10000 = "\xF0\x90\x80\x80";
  // In UTF-16 U+10000 is D800 DC00, below both; byte (code point) order says the opposite.
  EXPECT_LT(compareUtf16(u10000, uFFFF), 0);
  EXPECT_LT(compareUtf16(u10000, uE000), 0);
  EXPECT_GT(compareUtf16(uFFFF, u10000), 0);
  EXPECT_LT(compareUtf16("\xED\x9F\xBF", u10000), 0);  // U+D7FF stays below the pairs
  EXPECT_GT(std::string_view(u10000).compare(uFFFF), 0);

  EXPECT_EQ(compareUtf16("", ""), 0);
  EXPECT_EQ(compareUtf16(kPair, kPair), 0);
  EXPECT_LT(compareUtf16("ab", "abc"), 0);
  EXPECT_GT(compareUtf16("abc", "ab"), 0);
  EXPECT_LT(compareUtf16("B", "a"), 0);

  std::vector<std::string> texts = {uFFFF, "z", u10000, uE000, "a"};
  std::sort(texts.begin(), texts.end(), [](const std::string& x, const std::string& y) { return lessUtf16(x, y); });
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "z", u10000, uE000, uFFFF}));
}

TEST(Utf16Conversion, RoundTripsAndReplacesLoneSurrogates) {
  EXPECT_EQ(toUtf16(kPair), (std::u16string{u'a', char16_t{0xD83D}, char16_t{0xDE00}, u'b'}));
  EXPECT_EQ(fromUtf16(toUtf16(kPair + kEuro)), kPair + kEuro);
  EXPECT_EQ(toUtf16("\x80"), std::u16string(1, char16_t{0xFFFD}));

  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(fromUtf16(std::u16string{char16_t{0xD800}}), fffd);
  EXPECT_EQ(fromUtf16(std::u16string{u'x', char16_t{0xDC00}}), "x" + fffd);
  EXPECT_EQ(fromUtf16(std::u16string{char16_t{0xD800}, u'x'}), fffd + "x");
  EXPECT_EQ(fromUtf16(std::u16string{char16_t{0xDC00}, char16_t{0xD800}}), fffd + fffd);
}

}  // namespace
}  // namespace talvora::platform::text
