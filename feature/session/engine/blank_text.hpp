#pragma once
// What the session engine counts as blank text: empty, or only separators and the
// control white space.

#include <string_view>

#include "platform/text/whitespace.hpp"

namespace talvora::feature::session {

inline constexpr const platform::text::CodePointSet& kEngineBlank = platform::text::kSeparatorWhiteSpace;

inline bool isBlankText(std::string_view text) { return platform::text::isBlank(text, kEngineBlank); }

}  // namespace talvora::feature::session
