#include "feature/session/playback/story_text.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/text/utf16.hpp"
#include "platform/text/utf8.hpp"

namespace talvora::feature::session {

void PrintTo(const TextPiece& piece, std::ostream* os) {
  *os << '"' << piece.text << '"' << (piece.paragraphEnd ? " \u00B6" : "");
}

namespace {

std::string words(int count, const std::string& prefix = "w") {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? " " : "") + prefix + std::to_string(i);
  return out;
}

std::string repeat(const std::string& unit, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

TEST(StoryTextPieces, CutsAtSentenceEndsAndBlankLines) {
  struct Case {
    std::string text;
    std::vector<TextPiece> pieces;
  };
  const std::vector<Case> cases = {
      {"Hello\n\nWorld", {{"Hello", true}, {"World", false}}},
      {"Hi.\n\nThere.", {{"Hi.", true}, {"There.", false}}},
      {"End.\n\n", {{"End.", true}}},
      {"End.", {{"End.", false}}},
      {"Wait...what?", {{"Wait...", false}, {"what?", false}}},
      {"3.14", {{"3.", false}, {"14", false}}},
      {"Really?! Yes.", {{"Really?!", false}, {"Yes.", false}}},
      // The closer stays with its sentence; the opening quote begins the next piece.
      {"\"Run!\" she said. \"Why?\"", {{"\"Run!\"", false}, {"she said.", false}, {"\"Why?\"", false}}},
      // A terminator after a closer is a piece of its own.
      {"Done.)! Next", {{"Done.)", false}, {"!", false}, {"Next", false}}},
      // One line feed is text; LF, space, LF is a break only after a sentence end.
      {"one\ntwo.", {{"one\ntwo.", false}}},
      {"word\n \nmore", {{"word\n \nmore", false}}},
      {"Stop.\n \nGo", {{"Stop.", true}, {"Go", false}}},
      {"a.\r\n\r\nb", {{"a.", true}, {"b", false}}},
      {"a\r\n\r\nb", {{"a\r\n\r\nb", false}}},
      {"Hi.\n\n\n\n  \n", {{"Hi.", true}}},
      {"\n\nlead", {{"lead", false}}},
      {"   ", {}},
      {"", {}},
      {"\n\n\n", {}},
      // Trimming takes the wide spaces but not U+0085 nor U+200B.
      {"\u3000Hello.\u00A0", {{"Hello.", false}}},
      {"\u0085Hi\u200B", {{"\u0085Hi\u200B", false}}},
      {"终于到了。你好！", {{"终于到了。", false}, {"你好！", false}}},
      {"Great 👍🏽. Next", {{"Great 👍🏽.", false}, {"Next", false}}},
      {"क्या है। ठीक॥", {{"क्या है।", false}, {"ठीक॥", false}}},
  };
  for (const Case& c : cases) EXPECT_EQ(storyTextPieces(c.text), c.pieces) << c.text;
}

TEST(SplitLongPiece, CutsEighteenWordChunksFromTwentyThreeWordsOn) {
  struct Case {
    int words;
    std::vector<int> chunkWords;
  };
  const Case cases[] = {{22, {22}}, {23, {18, 5}}, {36, {18, 18}}, {37, {18, 18, 1}}, {40, {18, 18, 4}}};
  for (const Case& c : cases) {
    const auto chunks = splitLongPiece({words(c.words), true});
    ASSERT_EQ(chunks.size(), c.chunkWords.size()) << c.words;
    int first = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      std::string expected;
      for (int w = first; w < first + c.chunkWords[i]; ++w)
        expected += (w > first ? " " : "") + ("w" + std::to_string(w));
      first += c.chunkWords[i];
      EXPECT_EQ(chunks[i].text, expected);
      EXPECT_EQ(chunks[i].paragraphEnd, i + 1 == chunks.size()) << c.words << " chunk " << i;
    }
  }
}

TEST(SplitLongPiece, WordsAreAsciiSeparatedAndCutsTrimTheSpaceAtTheCut) {
  // A no-break space joins two words into one; a wide space is a word of its own for
  // counting but is trimmed away at a cut.
  std::string text = words(21) + " a\u00A0b";
  EXPECT_EQ(splitLongPiece({text, false}), (std::vector<TextPiece>{{text, false}}));
  text = words(18) + "\t\n\u3000 " + words(5, "x");
  EXPECT_EQ(splitLongPiece({text, false}), (std::vector<TextPiece>{{words(18), false}, {words(5, "x"), false}}));
  // A chunk of no-break spaces trims to nothing and is dropped; the flag goes to the last
  // chunk that is left.
  text = words(18) + " " + repeat("\u00A0 ", 5);
  const auto chunks = splitLongPiece({text, true});
  EXPECT_EQ(chunks, (std::vector<TextPiece>{{words(18), true}}));
}

TEST(SplitLongPiece, CutsTextWithoutWhiteSpaceIntoGroupsOf72Graphemes) {
  struct Case {
    std::string unit;  // one grapheme
    int count;
    std::vector<int> groups;
  };
  const Case cases[] = {
      {"字", 72, {72}},
      {"字", 73, {72, 1}},
      {"字", 150, {72, 72, 6}},
      {"e\u0301", 73, {72, 1}},
      {"👍🏽", 145, {72, 72, 1}},
      {"🇫🇷", 73, {72, 1}},
      {"👨\u200D👩", 73, {72, 1}},
  };
  for (const Case& c : cases) {
    const auto chunks = splitLongPiece({repeat(c.unit, c.count), true});
    ASSERT_EQ(chunks.size(), c.groups.size()) << c.unit << c.count;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].text, repeat(c.unit, c.groups[i])) << c.unit << c.count << " group " << i;
      EXPECT_EQ(chunks[i].paragraphEnd, i + 1 == chunks.size());
    }
  }
  // Any white space, even a wide one, keeps the piece whole.
  const std::string spaced = repeat("字", 40) + "\u3000" + repeat("字", 40);
  EXPECT_EQ(splitLongPiece({spaced, false}), (std::vector<TextPiece>{{spaced, false}}));
}

TEST(StoryGraphemes, FollowTheReducedRules) {
  struct Case {
    std::string text;
    std::vector<std::string> graphemes;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"abc", {"a", "b", "c"}},
      {"e\u0301x", {"e\u0301", "x"}},
      {"🇫🇷🇩", {"🇫🇷", "🇩"}},
      {"🇫🇷🇩🇪", {"🇫🇷", "🇩🇪"}},
      {"👍🏽!", {"👍🏽", "!"}},
      {"👨\u200D👩", {"👨\u200D👩"}},
      {"a\u200Db", {"a\u200Db"}},
      {"\u200Da", {"\u200Da"}},
      {"\u0301a", {"\u0301", "a"}},  // a mark with nothing before it begins a grapheme
      {"❤\uFE0F", {"❤\uFE0F"}},
      {"\u8FBA\U000E0100", {"\u8FBA\U000E0100"}},
      {"क\u093E", {"क\u093E"}},  // a spacing combining mark (Mc)
      {"1\u20E3", {"1\u20E3"}},  // an enclosing mark (Me)
      // Not joined: marks outside the BMP, Hangul jamo sequences, tags, a skin tone alone.
      {"a\U0001D167", {"a", "\U0001D167"}},
      {"\u1100\u1161", {"\u1100", "\u1161"}},
      {"🏴\U000E0067", {"🏴", "\U000E0067"}},
      {"🏽", {"🏽"}},
      {"\xFF"
       "a",
       {"\xFF", "a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(storyGraphemes(c.text), c.graphemes) << c.text;
}

TEST(StoryGraphemes, MarksJoinExactlyWhereIcuSaysMnMeMc) {
  for (char32_t cp = 0; cp <= 0xFFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;  // not encodable in UTF-8
    const auto type = u_charType(static_cast<UChar32>(cp));
    const bool mark = type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
    const bool selector = cp >= 0xFE00 && cp <= 0xFE0F;
    std::string text = "a";
    platform::text::appendUtf8(text, cp);
    ASSERT_EQ(storyGraphemes(text).size(), (mark || selector || cp == 0x200D) ? 1U : 2U)
        << std::hex << static_cast<unsigned>(cp);
  }
}

TEST(StoryCodePoints, DecodeOneEntryPerCodePoint) {
  const std::string text = "a👍\u00E9";
  const auto cps = storyCodePoints(text);
  ASSERT_EQ(cps.size(), 3U);
  EXPECT_EQ(cps[0], (StoryCodePoint{'a', "a"}));
  EXPECT_EQ(cps[1], (StoryCodePoint{0x1F44D, "👍"}));
  EXPECT_EQ(cps[2], (StoryCodePoint{0xE9, "\u00E9"}));
  EXPECT_EQ(platform::text::utf16Length(cps[1].text), 2U);
}

}  // namespace
}  // namespace talvora::feature::session
