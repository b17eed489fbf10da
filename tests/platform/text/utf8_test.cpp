#include "platform/text/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/detail/utf8_kernels.hpp"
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

// The definition every kernel is held to: no sequence decodes as a replacement other than
// an encoded U+FFFD itself; the units are those of the decoded code points.
std::optional<std::size_t> definedUtf16Length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const DecodedCodePoint d = decodeUtf8At(text, i);
    if (d.cp == kReplacementCharacter && text.substr(i, 3) != "\xEF\xBF\xBD") return std::nullopt;
    units += d.cp >= 0x10000 ? 2 : 1;
    i += d.bytes;
  }
  return units;
}

std::vector<detail::Utf8Kernel> supportedKernels() {
  std::vector<detail::Utf8Kernel> kernels;
  for (auto kernel : {detail::Utf8Kernel::kScalar, detail::Utf8Kernel::kSse2, detail::Utf8Kernel::kSsse3,
                      detail::Utf8Kernel::kAvx2, detail::Utf8Kernel::kAvx512}) {
    if (detail::utf8KernelSupported(kernel)) kernels.push_back(kernel);
  }
  return kernels;
}

// Every lead byte with every second byte, and the third and fourth from each class that
// matters (ASCII, both ends of the continuations, a lead), at every offset within the 16-
// and 32-byte blocks, at the end of the text and before more text.
TEST(ValidUtf16Length, EveryKernelAgreesWithTheDefinitionOnEveryShortSequence) {
  const std::string filler =
      "\xC3\xA9t\xC3\xA9 \xE9\x9B\xA8 \xF0\x9F\x91\x8D plain ascii runs on and on \xE2\x82\xAC "
      "then more of it to pass two blocks \xF0\x9F\x98\x80 end";
  const unsigned char rest[] = {0x41, 0x80, 0xBF, 0xC3, 0xF0};
  const std::vector<detail::Utf8Kernel> kernels = supportedKernels();
  std::vector<detail::Utf8Kernel> lineKernels;
  for (auto kernel : {detail::Utf8Kernel::kAvx2, detail::Utf8Kernel::kAvx512}) {
    if (detail::utf8KernelSupported(kernel)) lineKernels.push_back(kernel);
  }
  std::vector<Utf8LineEnd> ends;
  std::string text;
  std::size_t tried = 0;
  for (unsigned b0 = 0; b0 < 256; ++b0) {
    for (unsigned b1 = 0; b1 < 256; ++b1) {
      for (unsigned char b2 : rest) {
        for (unsigned char b3 : rest) {
          std::size_t cut = (b1 * 5 + b2 + tried) % 70;
          while (cut > 0 && (static_cast<unsigned char>(filler[cut]) & 0xC0) == 0x80) --cut;
          text.assign(filler, 0, cut);
          for (unsigned b : {b0, b1, unsigned{b2}, unsigned{b3}}) text.push_back(static_cast<char>(b));
          if (tried % 2 == 1) text += " and after";
          ++tried;
          const std::optional<std::size_t> expected = definedUtf16Length(text);
          for (detail::Utf8Kernel kernel : kernels) {
            const std::optional<std::size_t> got = detail::validUtf16LengthWith(kernel, text);
            if (got != expected) {
              ADD_FAILURE() << "kernel " << static_cast<int>(kernel) << " bytes " << b0 << ' ' << b1 << ' '
                            << unsigned{b2} << ' ' << unsigned{b3} << " at " << cut;
              return;
            }
          }
          // The line kernels check with the same blocks but a tail of their own.
          for (detail::Utf8Kernel kernel : lineKernels) {
            if (detail::findUtf8LineEndsWith(kernel, text, ends) != expected.has_value()) {
              ADD_FAILURE() << "line kernel " << static_cast<int>(kernel) << " bytes " << b0 << ' ' << b1 << ' '
                            << unsigned{b2} << ' ' << unsigned{b3} << " at " << cut;
              return;
            }
          }
        }
      }
    }
  }
}

// Mixed texts with a few bytes changed at random, and texts long enough that the kernels'
// byte tallies must be summed part-way.
TEST(ValidUtf16Length, EveryKernelAgreesWithTheDefinitionOnMutatedAndLongTexts) {
  const std::vector<detail::Utf8Kernel> kernels = supportedKernels();
  const std::string pieces[] = {"a",
                                " ",
                                "\xC3\xA9",
                                "\xE9\x9B\xA8",
                                "\xF0\x9F\x91\x8D",
                                "\xEF\xBF\xBD",
                                "\xED\x9F\xBF",
                                "\xEE\x80\x80",
                                "\xF4\x8F\xBF\xBF",
                                "\xDF\xBF"};
  std::mt19937 random(16);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const std::size_t count = random() % 80;
    for (std::size_t k = 0; k < count; ++k) text += pieces[random() % std::size(pieces)];
    const int changes = round % 3 == 0 ? 0 : static_cast<int>(random() % 3);
    for (int c = 0; c < changes && !text.empty(); ++c) text[random() % text.size()] = static_cast<char>(random() % 256);
    const std::optional<std::size_t> expected = definedUtf16Length(text);
    for (detail::Utf8Kernel kernel : kernels) {
      ASSERT_EQ(detail::validUtf16LengthWith(kernel, text), expected) << static_cast<int>(kernel) << ' ' << round;
    }
  }
  for (const std::string& piece : pieces) {
    std::string text;
    while (text.size() < 20000) text += piece;
    for (detail::Utf8Kernel kernel : kernels) {
      EXPECT_EQ(detail::validUtf16LengthWith(kernel, text), utf16Length(text)) << static_cast<int>(kernel);
      EXPECT_EQ(detail::validUtf16LengthWith(kernel, text + "\xE2\x82"), std::nullopt) << static_cast<int>(kernel);
    }
  }
  EXPECT_TRUE(detail::utf8KernelSupported(detail::Utf8Kernel::kScalar));
}

// Line ends as defined: every LF and CR of well-formed text, with the units before it.
std::optional<std::vector<Utf8LineEnd>> definedLineEnds(std::string_view text) {
  if (!definedUtf16Length(text)) return std::nullopt;
  std::vector<Utf8LineEnd> ends;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') ends.push_back({i, utf16Length(text.substr(0, i))});
  }
  return ends;
}

// Lines of every width and terminator, at every block position, with bytes changed at
// random, and long texts; each kernel appends after what the vector already holds.
TEST(FindUtf8LineEnds, EveryKernelFindsTheLinesAndTheirUnitsAsDefined) {
  const std::string pieces[] = {
      "a",  " ",    "\xC3\xA9", "\xE9\x9B\xA8", "\xF0\x9F\x91\x8D", "\xEF\xBF\xBD", "\xF4\x8F\xBF\xBF", "\n",
      "\r", "\r\n", "\n\n",     "data: "};
  std::mt19937 random(15);
  const auto check = [](const std::string& text, const char* what, int round) {
    const auto expected = definedLineEnds(text);
    for (detail::Utf8Kernel kernel : supportedKernels()) {
      std::vector<Utf8LineEnd> ends{{7, 7}};
      const bool valid = detail::findUtf8LineEndsWith(kernel, text, ends);
      ASSERT_EQ(valid, expected.has_value()) << what << ' ' << static_cast<int>(kernel) << ' ' << round;
      if (!valid) continue;
      ASSERT_EQ(ends.front(), (Utf8LineEnd{7, 7}));
      ends.erase(ends.begin());
      ASSERT_EQ(ends, *expected) << what << ' ' << static_cast<int>(kernel) << ' ' << round;
    }
  };
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const std::size_t count = random() % 90;
    for (std::size_t k = 0; k < count; ++k) text += pieces[random() % std::size(pieces)];
    const int changes = round % 3 == 0 ? 0 : static_cast<int>(random() % 3);
    for (int c = 0; c < changes && !text.empty(); ++c) text[random() % text.size()] = static_cast<char>(random() % 256);
    check(text, "mutated", round);
  }
  std::string lines;
  for (int k = 0; lines.size() < 20000; ++k) lines += pieces[k % std::size(pieces)] + pieces[(k * 7) % 5];
  check(lines, "long", 0);
  check(lines + "\xE2\x82", "long, cut at the end", 0);
  check("", "empty", 0);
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
