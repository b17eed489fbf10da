#pragma once
// The text rules behind the story cues: sentence pieces, cuts of over-long pieces and
// the reduced grapheme rules that time and cut them. Inside the module only: the cue
// builder and the stage view (which cuts a block that is still being streamed the same
// way as the finished scene) use them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/code_point_set.hpp"
#include "platform/text/whitespace.hpp"

namespace talvora::feature::session {

// Trimming and the "contains white space" tests: Zs/Zl/Zp and the C0 separators, not
// U+0085 nor U+200B.
inline constexpr const platform::text::CodePointSet& kStoryWhiteSpace = platform::text::kSeparatorWhiteSpace;

// What separates words: ASCII white space only, so a no-break or ideographic space
// stays inside a word.
inline constexpr const platform::text::CodePointSet& kStoryWordSeparators = platform::text::kAsciiWhiteSpace;

inline constexpr platform::text::CodePointSet kSentenceTerminators{
    U'.', U'!', U'?', U'\u2026', U'\u3002', U'\uFF01', U'\uFF1F', U'\u061F', U'\u1362', U'\u0964', U'\u0965'};

// May follow a terminator and still belong to its sentence.
inline constexpr platform::text::CodePointSet kSentenceClosers{U'"',      U'\'',     U'\u201D', U'\u2019', U'\u00BB',
                                                               U'\u203A', U')',      U']',      U'}',      U'\u300D',
                                                               U'\u300F', U'\u300B', U'\uFF09', U'\u3011'};

inline constexpr platform::text::CodePointSet kPauseMarks{U',', U'\uFF0C', U'\u3001', U'\u061B', U';', U':'};

// One sentence piece: trimmed, never empty.
struct TextPiece {
  std::string text;
  bool paragraphEnd = false;  // a paragraph break follows the piece
  bool operator==(const TextPiece&) const = default;
};

// The same as a view into the text it was cut from.
struct TextPieceView {
  std::string_view text;
  bool paragraphEnd = false;
};

// One code point of a text being grouped into graphemes; `text` views the bytes that
// encode it in the scanned text (a malformed sequence decodes as U+FFFD over its bytes).
struct StoryCodePoint {
  std::int32_t value = 0;
  std::string_view text;
  bool operator==(const StoryCodePoint&) const = default;
};

// The text cut at sentence ends and blank lines; empty for an empty or all-white text.
std::vector<TextPiece> storyTextPieces(std::string_view text);

// A piece of 23 words or more in chunks of 18 words; a piece without white space of 73
// graphemes or more in groups of 72; otherwise the piece itself.
std::vector<TextPiece> splitLongPiece(const TextPiece& piece);

// The two above without copies, appended to `out`: for the cue builder's loop, which
// reuses its vectors (`starts` is scratch).
void appendStoryTextPieces(std::string_view text, std::vector<TextPieceView>& out);
void appendSplitLongPiece(TextPieceView piece, std::vector<TextPieceView>& out, std::vector<std::size_t>& starts);

std::vector<StoryCodePoint> storyCodePoints(std::string_view text);

// The graphemes of the text by the reduced rules (joiners, skin tones, variation
// selectors, BMP marks, flag pairs), in order.
std::vector<std::string> storyGraphemes(std::string_view text);

// Byte offsets at which the graphemes of `text` begin; storyGraphemes without copies.
std::vector<std::size_t> storyGraphemeStarts(std::string_view text);
void appendStoryGraphemeStarts(std::string_view text, std::vector<std::size_t>& out);
std::size_t storyGraphemeCount(std::string_view text);

// Maximal runs of characters other than the word separators.
std::size_t storyWordCount(std::string_view text);

bool containsStoryWhiteSpace(std::string_view text);

}  // namespace talvora::feature::session
