#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/designsystem/talvora_type_face.hpp"
#include "platform/base/function_ref.hpp"
#include "platform/ui/text/text_style.hpp"

namespace talvora::core::designsystem::tokens {

// The text styles of the story player: prose, recap prose and speaker labels. Each sets
// only family, size, weight, letter spacing and line height, so it merges with its
// surroundings (colour, alignment).
struct TalvoraProseTypography {
  ui::TextStyle body;
  ui::TextStyle recap;
  ui::TextStyle speaker;

  bool operator==(const TalvoraProseTypography&) const = default;
  // The three styles' hashes folded with the multiplier 31.
  std::size_t hash() const noexcept;
  std::string toString() const;
};

// Asks `family` for the Prose, ProseRecap and ProseRubric faces, in that order, once each.
TalvoraProseTypography talvoraProseTypography(platform::base::FunctionRef<ui::FontFamily(TalvoraTypeFace)> family);

}  // namespace talvora::core::designsystem::tokens

template <>
struct std::hash<talvora::core::designsystem::tokens::TalvoraProseTypography> {
  std::size_t operator()(const talvora::core::designsystem::tokens::TalvoraProseTypography& t) const noexcept {
    return t.hash();
  }
};
