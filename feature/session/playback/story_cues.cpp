/*
 * Cuts the text of a scene's blocks into pieces, splits the long ones and gives each resulting
 * piece a display time. A single scan of a piece yields its word count, whether it holds white
 * space and its last meaningful character; the reading time rests on the first two, the closing
 * hold on the third. Pieces are gathered as views before the cues copy their text, so the scene
 * must stay unchanged until the list is built.
 */
#include <algorithm>
#include <charconv>
#include <cmath>

#include "feature/session/playback/story_cue.hpp"
#include "feature/session/playback/story_text.hpp"
#include "feature/session/playback/utf8_scan.hpp"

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

// What the timing needs to know of a piece, in one pass.
struct PieceScan {
  bool whiteSpace = false;
  std::size_t words = 0;
  char32_t last = 0;  // the last character that is neither white space nor a closer
  bool hasLast = false;
};

PieceScan scan(std::string_view text) {
  PieceScan r;
  bool inWord = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto [cp, bytes] = codePointAt(text, pos);
    const bool separator = kStoryWordSeparators.contains(cp);
    // A word counts at its first character, on the step from separator to non-separator, so a run
    // of separators adds nothing.
    if (!separator && !inWord) ++r.words;
    inWord = !separator;
    const bool white = kStoryWhiteSpace.contains(cp);
    r.whiteSpace = r.whiteSpace || white;
    // Skipping closers lets a terminator that stands before them still decide the closing hold.
    if (!white && !kSentenceClosers.contains(cp)) {
      r.last = cp;
      r.hasLast = true;
    }
    pos += bytes;
  }
  return r;
}

std::int64_t readingMs(std::string_view text, const PieceScan& piece) {
  // Text without white space is timed by graphemes: 20 of them take 20 * 125 = 2500 ms. A single
  // grapheme or empty text falls through to the word formula.
  if (!piece.whiteSpace) {
    const std::size_t graphemes = storyGraphemeCount(text);
    if (graphemes > 1) return static_cast<std::int64_t>(graphemes) * kMsPerGrapheme;
  }
  // Counts at least one word, even for text made of separators. Nine words take 9 / 180 * 60000 =
  // 3000 ms.
  const auto words = static_cast<double>(std::max<std::size_t>(piece.words, 1));
  return roundHalfUp(words / kWordsPerMinute * 60000.0);
}

std::int64_t closingHoldMs(const PieceScan& piece, bool paragraphEnd) {
  // Holds are not added up: the paragraph hold replaces a sentence or pause hold.
  if (paragraphEnd) return kParagraphHoldMs;
  if (!piece.hasLast) return 0;
  if (kSentenceTerminators.contains(piece.last)) return kSentenceHoldMs;
  if (kPauseMarks.contains(piece.last)) return kPauseHoldMs;
  return 0;
}

}  // namespace

std::int64_t storyCueDurationMs(std::string_view text, bool paragraphEnd) {
  const PieceScan piece = scan(text);
  // The minimum applies to the reading time alone. Five graphemes ending in a sentence terminator
  // read in 625 ms, are raised to 1400 and stay for 1850.
  return closingHoldMs(piece, paragraphEnd) + std::max(readingMs(text, piece), kMinimumReadingMs);
}

std::vector<StoryCue> buildStoryCues(const StorySceneDto& scene) {
  // Every piece first, as views into the scene, so the cues are allocated once.
  struct Piece {
    std::size_t block;
    TextPieceView text;
  };
  std::vector<Piece> pieces;
  std::vector<TextPieceView> sentences;
  std::vector<TextPieceView> cut;
  std::vector<std::size_t> starts;
  for (std::size_t b = 0; b < scene.blocks.size(); ++b) {
    sentences.clear();
    appendStoryTextPieces(scene.blocks[b].text, sentences);
    for (const TextPieceView& sentence : sentences) {
      cut.clear();
      appendSplitLongPiece(sentence, cut, starts);
      for (const TextPieceView& piece : cut) pieces.push_back({b, piece});
    }
  }

  std::vector<StoryCue> cues;
  cues.reserve(pieces.size());
  std::size_t j = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    const StorySceneBlockDto& block = scene.blocks[piece.block];
    // Numbering restarts with the block, giving ids such as "b:0" and "b:1" for a block "b".
    if (i == 0 || pieces[i - 1].block != piece.block) j = 0;
    StoryCue& cue = cues.emplace_back();
    // Room for the 20 digits of the largest 64-bit index, so the conversion cannot run out of
    // space.
    char index[24];
    const auto end = std::to_chars(index, index + sizeof index, j++).ptr;
    cue.id.reserve(block.blockId.size() + 1 + static_cast<std::size_t>(end - index));
    cue.id.append(block.blockId).append(1, ':').append(index, end);
    cue.blockId = block.blockId;
    cue.blockIndex = static_cast<std::int32_t>(piece.block);
    cue.type = block.type;
    cue.speaker = block.speaker;
    cue.speakerId = block.speakerId;
    cue.emotion = block.emotion;
    cue.text = piece.text.text;
    cue.paragraphEnd = piece.text.paragraphEnd;
    cue.durationMs = storyCueDurationMs(cue.text, cue.paragraphEnd);
  }
  return cues;
}

}  // namespace talvora::feature::session
