/*
 * Checks how long a piece of story text is given for reading and how a scene's text is cut into
 * cues. The first test calls storyCueDurationMs directly; the others pass scenes to buildStoryCues
 * and read back ids, texts, flags and times, so they rest on the same timing rules.
 */
#include "feature/session/playback/story_cue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvora::feature::session {
namespace {

std::string repeat(const std::string& unit, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

TEST(StoryCueDuration, ReadingTimeFloorAndClosingHold) {
  struct Case {
    std::string text;
    bool paragraphEnd;
    std::int64_t durationMs;
  };
  // Words count 1000/3 ms each, so 22 words give 7333.33, rounded to 7333. The floor of 1400
  // applies before the hold is added: + 180 for a comma or semicolon, + 450 for a sentence end. A
  // paragraph end takes 700 in place of the 450, not on top of it: 1500 + 700 = 2200.
  const std::vector<Case> cases = {
      {"The cat sat.", false, 1850},             // 1000 raised to 1400, + 450
      {"one two three four five", false, 1667},  // 1666.67 rounds up, no hold
      {"Well,", false, 1580},
      {"Well;", false, 1580},
      {"今日はとても良い天気だ。", false, 1950},  // 12 graphemes × 125, + 450
      {"今日はとても良い天気だ。", true, 2200},
      {"…", false, 1850},  // one grapheme: the one-word rule
      {"Stop.)\"", false, 1850},
      {"Stop.) \"  ", false, 1850},
      {"Hmm", false, 1400},
      {"\"\")", false, 1400},  // only closers: no hold
      {repeat("字", 20), false, 2500},
      {repeat("👍🏽", 20), false, 2500},  // graphemes, not code points or UTF-16 units
      {repeat("e\u0301", 20), false, 2500},
      // Any white space switches to words, even one that does not separate words.
      {repeat("字", 20) + "\u3000" + repeat("字", 20), false, 1400},
      {repeat("w ", 21) + "w", false, 7333},  // 22 words
      {repeat("w ", 17) + "w?", true, 6700},  // 18 words: 6000 + 700
  };
  for (const Case& c : cases) EXPECT_EQ(storyCueDurationMs(c.text, c.paragraphEnd), c.durationMs) << c.text;
}

TEST(BuildStoryCues, NumbersPiecesPerBlockAndCopiesTheBlockFields) {
  StorySceneDto scene;
  // The blank b8 yields no cue but still uses up a block position, which is why the cue of b9
  // carries 2.
  scene.blocks = {
      {"b7", "narration", "It rained. The night was long.\n\nThen dawn.", std::nullopt, std::nullopt, std::nullopt},
      {"b8", "dialogue", " \n\n ", "s1", "Mara", "calm"},
      {"b9", "dialogue", "Who's there?", "s2", "Ivo", "scared"},
  };
  const auto cues = buildStoryCues(scene);
  ASSERT_EQ(cues.size(), 4U);
  EXPECT_EQ(cues[0], (StoryCue{"b7:0", "b7", 0, "narration", std::nullopt, std::nullopt, std::nullopt, "It rained.",
                               1850, false}));
  EXPECT_EQ(cues[1].id, "b7:1");
  EXPECT_TRUE(cues[1].paragraphEnd);
  // Four words take 1333 ms, raised to 1400, and the blank line after them adds 700.
  EXPECT_EQ(cues[1].durationMs, 2100);
  EXPECT_EQ(cues[2].id, "b7:2");
  // The values are positional: the block has s2 before Ivo, the cue has Ivo before s2.
  EXPECT_EQ(cues[3], (StoryCue{"b9:0", "b9", 2, "dialogue", "Ivo", "s2", "scared", "Who's there?", 1850, false}));
}

TEST(BuildStoryCues, LongPiecesContinueTheBlockCount) {
  std::string sentence;
  // Makes a sentence of 24 words, which is cut into 18 and 6.
  for (int i = 0; i < 23; ++i) sentence += "word ";
  sentence += "end. Short one.";
  StorySceneDto scene;
  scene.blocks = {{"a", "narration", sentence, std::nullopt, std::nullopt, std::nullopt},
                  {"b", "narration", "Next block.", std::nullopt, std::nullopt, std::nullopt}};
  const auto cues = buildStoryCues(scene);
  ASSERT_EQ(cues.size(), 4U);
  EXPECT_EQ(cues[0].id, "a:0");
  EXPECT_EQ(cues[0].text, repeat("word ", 17) + "word");
  EXPECT_EQ(cues[1].id, "a:1");
  EXPECT_EQ(cues[1].text, "word word word word word end.");
  // The number runs on from the cut sentence into the next one and starts at 0 again for block b.
  EXPECT_EQ(cues[2].id, "a:2");
  EXPECT_EQ(cues[3].id, "b:0");
}

TEST(BuildStoryCues, NothingToShowGivesNoCues) {
  EXPECT_TRUE(buildStoryCues({}).empty());
  StorySceneDto blank;
  blank.blocks = {{"a", "narration", "   ", std::nullopt, std::nullopt, std::nullopt},
                  {"b", "narration", "", std::nullopt, std::nullopt, std::nullopt}};
  EXPECT_TRUE(buildStoryCues(blank).empty());
}

}  // namespace
}  // namespace talvora::feature::session
