#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/ui/runtime/color.hpp"

namespace talvora::core::designsystem::tokens {

// Colours beyond the material scheme, for surfaces the scheme has no role for.
struct TalvoraExtendedColors {
  ui::Color verdigris;
  ui::Color onVerdigris;
  ui::Color verdigrisContainer;
  ui::Color onVerdigrisContainer;
  ui::Color parchment;
  ui::Color onParchment;
  ui::Color forkingRule;
  ui::Color forkingRuleBranch;
  ui::Color dialogueSurface;
  ui::Color scrimHeavy;
  ui::Color scrimSoft;

  bool operator==(const TalvoraExtendedColors&) const = default;
  // The fields' hashes folded with the multiplier 31, in field order.
  std::size_t hash() const noexcept;
  // "TalvoraExtendedColors(verdigris=#FF4FAE94, ...)", every field in order.
  std::string toString() const;
};

}  // namespace talvora::core::designsystem::tokens

template <>
struct std::hash<talvora::core::designsystem::tokens::TalvoraExtendedColors> {
  std::size_t operator()(const talvora::core::designsystem::tokens::TalvoraExtendedColors& c) const noexcept {
    return c.hash();
  }
};
