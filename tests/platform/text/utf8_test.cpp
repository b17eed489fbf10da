#include "platform/text/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/text/utf16.hpp"

namespace talvora::platform::text {
namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  DecodedCodePoint expected;
};

TEST(DecodeUtf8At, DecodesValidAndReplacesMalformedSequences) {
  const DecodeCase cases[] = {
      {"ascii", "A", {U'A', 1}},
      {"two bytes", "\xC3\xA9", {U'\u00E9', 2}},
      {"three bytes", "\xE2\x82\xAC", {U'\u20AC', 3}},
      {"four bytes", "\xF0\x9F\x98\x80", {U'\U0001F600', 4}},
      {"highest code point", "\xF4\x8F\xBF\xBF", {U'\U0010FFFF', 4}},
      {"stray continuation", "\x80", {kReplacementCharacter, 1}},
      {"overlong two-byte lead", "\xC0\x80", {kReplacementCharacter, 1}},
      {"overlong three-byte", "\xE0\x80\x80", {kReplacementCharacter, 1}},
      {"overlong four-byte", "\xF0\x80\x80\x80", {kReplacementCharacter, 1}},
      {"encoded surrogate", "\xED\xA0\x80", {kReplacementCharacter, 1}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {kReplacementCharacter, 1}},
      {"invalid lead F5", "\xF5\x80\x80\x80", {kReplacementCharacter, 1}},
      // A truncated sequence is one replacement covering its valid prefix.
      {"truncated at end", "\xE2\x82", {kReplacementCharacter, 2}},
      {"truncated before ascii",
       "\xF0\x9F\x98"
       "A",
       {kReplacementCharacter, 3}},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(decodeUtf8At(c.bytes, 0), c.expected) << c.name;
  }
}

// The check and count over whole texts, at every position relative to the 16-byte blocks
// the count works in: well-formed text gives its UTF-16 length, a malformed sequence
// anywhere gives nothing.
TEST(ValidUtf16Length, CountsWellFormedTextAndRefusesAnyMalformedSequence) {
  const std::string valid[] = {"A", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xEF\xBF\xBD"};
  const std::string malformed[] = {"\x80",         "\xC0\x80",         "\xE0\x80\x80",     "\xF0\x80\x80\x80",
                                   "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xE2\x82",
                                   "\xF0\x9F\x98"};
  const std::string filler = "caf\xC3\xA9 \xE9\x9B\xA8 plain ascii text \xF0\x9F\x91\x8D runs on";
  for (std::size_t at = 0; at < 40; ++at) {
    // Only whole sequences of the filler come first, so the piece decides.
    std::size_t cut = at;
    while (cut > 0 && (static_cast<unsigned char>(filler[cut]) & 0xC0) == 0x80) --cut;
    const std::string head = filler.substr(0, cut);
    for (const std::string& piece : valid) {
      const std::string text = head + piece + filler + filler;
      EXPECT_EQ(validUtf16Length(text), utf16Length(text)) << at;
    }
    for (const std::string& piece : malformed) {
      EXPECT_EQ(validUtf16Length(head + piece + filler), std::nullopt) << at;
      EXPECT_EQ(validUtf16Length(head + piece), std::nullopt) << at;
    }
  }
  EXPECT_EQ(validUtf16Length(""), 0u);
}

TEST(DecodeUtf8At, ReadsAtOffsetAndStopsAtEnd) {
  const std::string text = "a\xE2\x82\xAC";
  EXPECT_EQ(decodeUtf8At(text, 1), (DecodedCodePoint{U'\u20AC', 3}));
  EXPECT_EQ(decodeUtf8At(text, 4), (DecodedCodePoint{0, 0}));
  EXPECT_EQ(decodeUtf8At(text, 99), (DecodedCodePoint{0, 0}));
}

TEST(AppendUtf8, RoundTripsEveryEncodingLengthBoundary) {
  for (char32_t cp : {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
    std::string out;
    appendUtf8(out, cp);
    const DecodedCodePoint d = decodeUtf8At(out, 0);
    EXPECT_EQ(d.cp, cp);
    EXPECT_EQ(d.bytes, out.size());
  }
}

TEST(AppendUtf8, WritesReplacementForSurrogatesAndOutOfRange) {
  for (char32_t cp : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
    std::string out;
    appendUtf8(out, cp);
    EXPECT_EQ(out, "\xEF\xBF\xBD");
  }
}

}  // namespace
}  // namespace talvora::platform::text
