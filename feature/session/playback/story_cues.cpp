#include <algorithm>
#include <cmath>

#include "feature/session/playback/story_cue.hpp"
#include "feature/session/playback/story_text.hpp"
#include "platform/text/utf8.hpp"

namespace talvora::feature::session {
namespace {

constexpr std::int64_t kMsPerGrapheme = 125;  // eight graphemes a second
constexpr double kWordsPerMinute = 180.0;
constexpr std::int64_t kMinimumReadingMs = 1400;
constexpr std::int64_t kParagraphHoldMs = 700;
constexpr std::int64_t kSentenceHoldMs = 450;
constexpr std::int64_t kPauseHoldMs = 180;

// Half up, exact for any double: floor(x + 0.5) would round 0.49999999999999994 up.
std::int64_t roundHalfUp(double x) {
  const double floor = std::floor(x);
  return static_cast<std::int64_t>(x - floor >= 0.5 ? floor + 1.0 : floor);
}

std::int64_t readingMs(std::string_view text) {
  if (!containsStoryWhiteSpace(text)) {
    const std::size_t graphemes = storyGraphemeStarts(text).size();
    if (graphemes > 1) return static_cast<std::int64_t>(graphemes) * kMsPerGrapheme;
  }
  const auto words = static_cast<double>(std::max<std::size_t>(storyWordCount(text), 1));
  return roundHalfUp(words / kWordsPerMinute * 60000.0);
}

// Judged on the last character that is neither white space nor a closer.
std::int64_t closingHoldMs(std::string_view text, bool paragraphEnd) {
  if (paragraphEnd) return kParagraphHoldMs;
  char32_t last = 0;
  bool found = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = platform::text::decodeUtf8At(text, pos);
    if (!kStoryWhiteSpace.contains(decoded.cp) && !kSentenceClosers.contains(decoded.cp)) {
      last = decoded.cp;
      found = true;
    }
    pos += decoded.bytes;
  }
  if (!found) return 0;
  if (kSentenceTerminators.contains(last)) return kSentenceHoldMs;
  if (kPauseMarks.contains(last)) return kPauseHoldMs;
  return 0;
}

}  // namespace

std::int64_t storyCueDurationMs(std::string_view text, bool paragraphEnd) {
  return closingHoldMs(text, paragraphEnd) + std::max(readingMs(text), kMinimumReadingMs);
}

std::vector<StoryCue> buildStoryCues(const StorySceneDto& scene) {
  std::vector<StoryCue> cues;
  for (std::size_t b = 0; b < scene.blocks.size(); ++b) {
    const StorySceneBlockDto& block = scene.blocks[b];
    std::size_t j = 0;
    for (const TextPiece& sentence : storyTextPieces(block.text)) {
      for (TextPiece& piece : splitLongPiece(sentence)) {
        StoryCue cue;
        cue.id = block.blockId + ":" + std::to_string(j++);
        cue.blockId = block.blockId;
        cue.blockIndex = static_cast<std::int32_t>(b);
        cue.type = block.type;
        cue.speaker = block.speaker;
        cue.speakerId = block.speakerId;
        cue.emotion = block.emotion;
        cue.durationMs = storyCueDurationMs(piece.text, piece.paragraphEnd);
        cue.text = std::move(piece.text);
        cue.paragraphEnd = piece.paragraphEnd;
        cues.push_back(std::move(cue));
      }
    }
  }
  return cues;
}

}  // namespace talvora::feature::session
