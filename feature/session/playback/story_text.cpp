/*
 * Cuts story text into sentence pieces, cuts over-long pieces into chunks, and counts words. The
 * two append functions do the cutting: they scan UTF-8 by code points and append views into the
 * caller's text, so the views last only as long as that text. The by-value functions run them on
 * local vectors and copy the views into owned strings. Pieces from the sentence cut can go one at
 * a time through the long-piece cut, which reads only the piece it is given.
 */
#include "feature/session/playback/story_text.hpp"

#include "feature/session/playback/utf8_scan.hpp"
#include "platform/text/whitespace.hpp"

namespace talvora::feature::session {
namespace {

// The gap between 18 and 23 keeps pieces of 19 to 22 words whole; 23 words become chunks of 18 and
// 5.
constexpr std::size_t kWordsPerChunk = 18;
constexpr std::size_t kWordsToSplit = 23;
constexpr std::size_t kGraphemesPerChunk = 72;

// Keeps the rule that a piece is never empty: text that trims to nothing is dropped together with
// its paragraph flag, as for blank lines at the very start of a text.
void emitTrimmed(std::vector<TextPieceView>& out, std::string_view text, bool paragraphEnd) {
  const std::string_view trimmed = platform::text::trim(text, kStoryWhiteSpace);
  if (!trimmed.empty()) out.push_back({trimmed, paragraphEnd});
}

std::vector<TextPiece> copies(const std::vector<TextPieceView>& views) {
  std::vector<TextPiece> out;
  out.reserve(views.size());
  for (const TextPieceView& v : views) out.push_back({std::string(v.text), v.paragraphEnd});
  return out;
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

std::vector<TextPiece> storyTextPieces(std::string_view text) {
  std::vector<TextPieceView> views;
  appendStoryTextPieces(text, views);
  return copies(views);
}

std::vector<TextPiece> splitLongPiece(const TextPiece& piece) {
  std::vector<TextPieceView> views;
  std::vector<std::size_t> starts;
  appendSplitLongPiece({piece.text, piece.paragraphEnd}, views, starts);
  return copies(views);
}

// Positions are byte offsets; every step moves by one code point.
void appendStoryTextPieces(std::string_view text, std::vector<TextPieceView>& out) {
  const std::size_t n = text.size();
  std::size_t s = 0;
  std::size_t i = 0;
  while (i < n) {
    const auto [c, length] = codePointAt(text, i);
    if (kSentenceTerminators.contains(c)) {
      // A run of terminators and the closers after it stay with the sentence, so ?!" ends one
      // piece, not three. White space need not follow, as after an ideographic full stop.
      std::size_t e = skip(text, i + length, kSentenceTerminators);
      e = skip(text, e, kSentenceClosers);
      if (e == n) {
        emitTrimmed(out, text.substr(s, e - s), false);
        return;
      }
      std::size_t k = e;
      // Line feeds are counted over the whole white run, so a space between two of them still
      // makes a paragraph break here; without a terminator, only two adjacent line feeds cut.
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
  // The rest after the last cut, a sentence without a terminator; when the scan ended on white
  // space it is empty and dropped.
  emitTrimmed(out, text.substr(s), false);
}

void appendSplitLongPiece(TextPieceView piece, std::vector<TextPieceView>& out, std::vector<std::size_t>& starts) {
  const std::string_view t = piece.text;

  // Byte offsets of the word starts.
  starts.clear();
  bool inWord = false;
  for (std::size_t pos = 0; pos < t.size();) {
    const auto decoded = codePointAt(t, pos);
    const bool separator = kStoryWordSeparators.contains(decoded.cp);
    if (!separator && !inWord) starts.push_back(pos);
    inWord = !separator;
    pos += decoded.bytes;
  }

  // The vector may already hold pieces of earlier calls; this mark keeps their flags untouched if
  // no chunk is left from this one.
  const std::size_t first = out.size();
  if (starts.size() >= kWordsToSplit) {
    std::size_t from = 0;
    // Chunks run from one word start to another, and the trim removes the white space between
    // them. With 40 words the cuts fall at words 18 and 36, giving 18, 18 and 4.
    for (std::size_t next = kWordsPerChunk; from < t.size(); next += kWordsPerChunk) {
      const std::size_t to = next < starts.size() ? starts[next] : t.size();
      emitTrimmed(out, t.substr(from, to - from), false);
      from = to;
    }
    // Chunks that trim to nothing (a word of no-break spaces) are gone, so the flag goes
    // to the last chunk that is left.
    if (out.size() > first) out.back().paragraphEnd = piece.paragraphEnd;
    return;
  }
  // This set is wider than the word separators: text joined by ideographic spaces counts as one
  // word above, yet is kept whole here.
  if (containsStoryWhiteSpace(t)) {
    out.push_back(piece);
    return;
  }

  // From here the scratch vector holds grapheme starts in place of word starts.
  starts.clear();
  appendStoryGraphemeStarts(t, starts);
  if (starts.size() <= kGraphemesPerChunk) {
    out.push_back(piece);
    return;
  }
  // 150 graphemes give groups of 72, 72 and 6. No trim is needed, as the piece has no white space.
  for (std::size_t g = 0; g < starts.size(); g += kGraphemesPerChunk) {
    const std::size_t to = g + kGraphemesPerChunk < starts.size() ? starts[g + kGraphemesPerChunk] : t.size();
    out.push_back({t.substr(starts[g], to - starts[g]), false});
  }
  out.back().paragraphEnd = piece.paragraphEnd;
}

}  // namespace talvora::feature::session
