#include "feature/session/playback/story_text.hpp"

#include "platform/text/utf8.hpp"
#include "platform/text/whitespace.hpp"

namespace talvora::feature::session {
namespace {

using platform::text::decodeUtf8At;

// The text as code points with the byte offset of each (plus the end), so that scans
// move by code point and pieces are cut out of the original bytes.
struct DecodedText {
  std::vector<char32_t> cps;
  std::vector<std::size_t> offsets;  // cps.size() + 1 entries
};

DecodedText decode(std::string_view text) {
  DecodedText d;
  d.cps.reserve(text.size());
  d.offsets.reserve(text.size() + 1);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = decodeUtf8At(text, pos);
    d.cps.push_back(decoded.cp);
    d.offsets.push_back(pos);
    pos += decoded.bytes;
  }
  d.offsets.push_back(text.size());
  return d;
}

constexpr std::size_t kWordsPerChunk = 18;
constexpr std::size_t kWordsToSplit = 23;
constexpr std::size_t kGraphemesPerChunk = 72;

void emitTrimmed(std::vector<TextPiece>& out, std::string_view text, bool paragraphEnd) {
  const std::string_view trimmed = platform::text::trim(text, kStoryWhiteSpace);
  if (!trimmed.empty()) out.push_back({std::string(trimmed), paragraphEnd});
}

}  // namespace

bool containsStoryWhiteSpace(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = decodeUtf8At(text, pos);
    if (kStoryWhiteSpace.contains(decoded.cp)) return true;
    pos += decoded.bytes;
  }
  return false;
}

std::size_t storyWordCount(std::string_view text) {
  std::size_t words = 0;
  bool inWord = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = decodeUtf8At(text, pos);
    const bool separator = kStoryWordSeparators.contains(decoded.cp);
    if (!separator && !inWord) ++words;
    inWord = !separator;
    pos += decoded.bytes;
  }
  return words;
}

std::vector<TextPiece> storyTextPieces(std::string_view text) {
  std::vector<TextPiece> out;
  const DecodedText d = decode(text);
  const std::size_t n = d.cps.size();
  auto slice = [&](std::size_t from, std::size_t to) { return text.substr(d.offsets[from], d.offsets[to] - d.offsets[from]); };

  std::size_t s = 0;
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = d.cps[i];
    if (kSentenceTerminators.contains(c)) {
      std::size_t e = i + 1;
      while (e < n && kSentenceTerminators.contains(d.cps[e])) ++e;
      while (e < n && kSentenceClosers.contains(d.cps[e])) ++e;
      if (e == n) {
        emitTrimmed(out, slice(s, e), false);
        return out;
      }
      std::size_t k = e;
      int lineFeeds = 0;
      while (k < n && kStoryWhiteSpace.contains(d.cps[k])) {
        if (d.cps[k] == U'\n') ++lineFeeds;
        ++k;
      }
      emitTrimmed(out, slice(s, e), lineFeeds >= 2);
      s = i = k;
    } else if (c == U'\n' && i + 1 < n && d.cps[i + 1] == U'\n') {
      emitTrimmed(out, slice(s, i), true);
      std::size_t k = i + 2;
      while (k < n && kStoryWhiteSpace.contains(d.cps[k])) ++k;
      s = i = k;
    } else {
      ++i;
    }
  }
  emitTrimmed(out, slice(s, n), false);
  return out;
}

std::vector<TextPiece> splitLongPiece(const TextPiece& piece) {
  const std::string_view t = piece.text;

  // Byte offsets of the word starts.
  std::vector<std::size_t> wordStarts;
  bool inWord = false;
  std::size_t pos = 0;
  while (pos < t.size()) {
    const auto decoded = decodeUtf8At(t, pos);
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
