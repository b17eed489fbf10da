/*
 * Divides UTF-8 text into the characters a reader sees, by a small set of joining rules and ICU's
 * character categories. One forward scan reports the byte offset at which a grapheme starts;
 * counting, collecting offsets and cutting into strings all rest on it, so they agree on the
 * boundaries. Listing single code points is separate and applies no joining.
 */
#include <unicode/uchar.h>

#include "feature/session/playback/story_text.hpp"
#include "feature/session/playback/utf8_scan.hpp"

namespace talvora::feature::session {
namespace {

constexpr char32_t kZeroWidthJoiner = U'\u200D';

bool isRegionalIndicator(char32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

// The joining rules except the joiner and the flag pairs, which need context.
bool extendsGrapheme(char32_t cp) {
  if (cp >= 0x1F3FB && cp <= 0x1F3FF) return true;  // skin tones
  // Variation selectors. Like the skin tones, the second range lies above the BMP and must be
  // tested before the cut-off below.
  if ((cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF)) return true;
  if (cp < 0x300 || cp > 0xFFFF) return false;  // no mark below U+0300; marks only in the BMP
  const auto type = u_charType(static_cast<UChar32>(cp));
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

template <class OnStart>
void scanGraphemes(std::string_view text, OnStart onStart) {
  bool empty = true;
  bool previousWasJoiner = false;
  int regionalAtEnd = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = codePointAt(text, pos);
    const char32_t cp = decoded.cp;
    const bool regional = isRegionalIndicator(cp);
    // The first code point starts a grapheme even if it is a mark. Whatever follows a joiner stays
    // attached to it. Regional indicators pair up: of four in a row, the second joins the first,
    // the third finds a count of 2 and starts anew, and the fourth joins it.
    const bool joins = !empty && (previousWasJoiner || cp == kZeroWidthJoiner || extendsGrapheme(cp) ||
                                  (regional && regionalAtEnd == 1));
    if (!joins) {
      onStart(pos);
      empty = false;
      regionalAtEnd = 0;
    }
    // Any other character between two indicators resets the count, so they do not form a pair.
    regionalAtEnd = regional ? regionalAtEnd + 1 : 0;
    previousWasJoiner = cp == kZeroWidthJoiner;
    pos += decoded.bytes;
  }
}

}  // namespace

std::vector<StoryCodePoint> storyCodePoints(std::string_view text) {
  std::vector<StoryCodePoint> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = platform::text::decodeUtf8At(text, pos);
    out.push_back({static_cast<std::int32_t>(decoded.cp), text.substr(pos, decoded.bytes)});
    pos += decoded.bytes;
  }
  return out;
}

std::vector<std::size_t> storyGraphemeStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  appendStoryGraphemeStarts(text, starts);
  return starts;
}

void appendStoryGraphemeStarts(std::string_view text, std::vector<std::size_t>& out) {
  // Offsets go after those already in the list; a caller that reuses the list clears it first.
  scanGraphemes(text, [&](std::size_t pos) { out.push_back(pos); });
}

std::size_t storyGraphemeCount(std::string_view text) {
  std::size_t count = 0;
  scanGraphemes(text, [&](std::size_t) { ++count; });
  return count;
}

std::vector<std::string> storyGraphemes(std::string_view text) {
  const auto starts = storyGraphemeStarts(text);
  std::vector<std::string> out;
  out.reserve(starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // The last grapheme has no following start and runs to the end of the text.
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    out.emplace_back(text.substr(starts[i], end - starts[i]));
  }
  return out;
}

}  // namespace talvora::feature::session
