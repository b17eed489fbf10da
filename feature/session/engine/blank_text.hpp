#pragma once
// What the session engine counts as blank text: empty, or only separators and the
// control white space.

#include <optional>
#include <string>
#include <string_view>

#include "platform/text/whitespace.hpp"

namespace talvora::feature::session {

inline constexpr const platform::text::CodePointSet& kEngineBlank = platform::text::kSeparatorWhiteSpace;

inline bool isBlankText(std::string_view text) { return platform::text::isBlank(text, kEngineBlank); }

// The text, or nothing when it is blank.
inline std::optional<std::string> unlessBlank(const std::string& text) {
  return isBlankText(text) ? std::nullopt : std::optional<std::string>(text);
}

}  // namespace talvora::feature::session
