#include "feature/session/playback/story_text.hpp"

#include "feature/session/playback/utf8_scan.hpp"
#include "platform/text/whitespace.hpp"

namespace talvora::feature::session {
namespace {

constexpr std::size_t kWordsPerChunk = 18;
constexpr std::size_t kWordsToSplit = 23;
constexpr std::size_t kGraphemesPerChunk = 72;

void emitTrimmed(std::vector<TextPiece>& out, std::string_view text, bool paragraphEnd) {
  const std::string_view trimmed = platform::text::trim(text, kStoryWhiteSpace);
  if (!trimmed.empty()) out.push_back({std::string(trimmed), paragraphEnd});
}

// Moves pos over the code points of `set`.
std::size_t skip(std::string_view text, std::size_t pos, const platform::text::CodePointSet& set) {
  while (pos < text.size()) {
    const auto decoded = codePointAt(text, pos);
    if (!set.contains(decoded.cp)) break;
    pos += decoded.bytes;
  }
  return pos;
}

}  // namespace

bool containsStoryWhiteSpace(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto decoded = codePointAt(text, pos);
    if (kStoryWhiteSpace.contains(decoded.cp)) return true;
    pos += decoded.bytes;
  }
  return false;
}

std::size_t storyWordCount(std::string_view text) {
  std::size_t words = 0;
  bool inWord = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto decoded = codePointAt(text, pos);
    const bool separator = kStoryWordSeparators.contains(decoded.cp);
    if (!separator && !inWord) ++words;
    inWord = !separator;
    pos += decoded.bytes;
  }
  return words;
}

// Positions are byte offsets; every step moves by one code point.
std::vector<TextPiece> storyTextPieces(std::string_view text) {
  std::vector<TextPiece> out;
  const std::size_t n = text.size();
  std::size_t s = 0;
  std::size_t i = 0;
  while (i < n) {
    const auto [c, length] = codePointAt(text, i);
    if (kSentenceTerminators.contains(c)) {
      std::size_t e = skip(text, i + length, kSentenceTerminators);
      e = skip(text, e, kSentenceClosers);
      if (e == n) {
        emitTrimmed(out, text.substr(s, e - s), false);
        return out;
      }
      std::size_t k = e;
      int lineFeeds = 0;
      while (k < n) {
        const auto decoded = codePointAt(text, k);
        if (!kStoryWhiteSpace.contains(decoded.cp)) break;
        if (decoded.cp == U'\n') ++lineFeeds;
        k += decoded.bytes;
      }
      emitTrimmed(out, text.substr(s, e - s), lineFeeds >= 2);
      s = i = k;
    } else if (c == U'\n' && i + 1 < n && text[i + 1] == '\n') {
      emitTrimmed(out, text.substr(s, i - s), true);
      s = i = skip(text, i + 2, kStoryWhiteSpace);
    } else {
      i += length;
    }
  }
  emitTrimmed(out, text.substr(s), false);
  return out;
}

std::vector<TextPiece> splitLongPiece(const TextPiece& piece) {
  const std::string_view t = piece.text;

  // Byte offsets of the word starts.
  std::vector<std::size_t> wordStarts;
  bool inWord = false;
  for (std::size_t pos = 0; pos < t.size();) {
    const auto decoded = codePointAt(t, pos);
    const bool separator = kStoryWordSeparators.contains(decoded.cp);
    if (!separator && !inWord) wordStarts.push_back(pos);
    inWord = !separator;
    pos += decoded.bytes;
  }

  std::vector<TextPiece> out;
  if (wordStarts.size() >= kWordsToSplit) {
    std::size_t from = 0;
    for (std::size_t next = kWordsPerChunk; from < t.size(); next += kWordsPerChunk) {
      const std::size_t to = next < wordStarts.size() ? wordStarts[next] : t.size();
      emitTrimmed(out, t.substr(from, to - from), false);
      from = to;
    }
    // Chunks that trim to nothing (a word of no-break spaces) are gone, so the flag goes
    // to the last chunk that is left.
    if (!out.empty()) out.back().paragraphEnd = piece.paragraphEnd;
    return out;
  }
  if (containsStoryWhiteSpace(t)) return {piece};

  const auto starts = storyGraphemeStarts(t);
  if (starts.size() <= kGraphemesPerChunk) return {piece};
  for (std::size_t g = 0; g < starts.size(); g += kGraphemesPerChunk) {
    const std::size_t to = g + kGraphemesPerChunk < starts.size() ? starts[g + kGraphemesPerChunk] : t.size();
    out.push_back({std::string(t.substr(starts[g], to - starts[g])), false});
  }
  out.back().paragraphEnd = piece.paragraphEnd;
  return out;
}

}  // namespace talvora::feature::session
