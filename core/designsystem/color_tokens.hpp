#pragma once

#include "core/designsystem/talvora_extended_colors.hpp"
#include "platform/ui/material/color_scheme.hpp"

// The app's colours: a dark and a light material scheme and the extended colours of each.
// Built together on first use and shared, unchanged, for the life of the process.
namespace talvora::core::designsystem::tokens {

const ui::ColorScheme& TalvoraDarkColorScheme();
const ui::ColorScheme& TalvoraLightColorScheme();
const TalvoraExtendedColors& TalvoraDarkExtendedColors();
const TalvoraExtendedColors& TalvoraLightExtendedColors();

}  // namespace talvora::core::designsystem::tokens
