#pragma once

#include <cstddef>
#include <string>

#include "platform/ui/runtime/color.hpp"
#include "platform/ui/text/text_style.hpp"

// Hashes and textual forms of the toolkit's values, for the token records' own.
namespace talvora::core::designsystem::tokens::detail {

inline constexpr std::size_t kHashMultiplier = 31;

inline std::size_t fold(std::size_t acc, std::size_t next) noexcept { return acc * kHashMultiplier + next; }

std::size_t hashColor(ui::Color c) noexcept;
std::size_t hashTextStyle(const ui::TextStyle& s) noexcept;

// "#AARRGGBB".
std::string colorText(ui::Color c);
// "TextStyle(fontSize=18.sp, ...)", naming the set attributes only.
std::string textStyleText(const ui::TextStyle& s);

}  // namespace talvora::core::designsystem::tokens::detail
