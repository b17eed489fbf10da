#pragma once
// The one theme of the app: the dark or light colour scheme, the corner shapes and the type
// scale in the bundled fonts, handed to the toolkit's material theme, plus the prose styles
// of the story player.

#include <source_location>

#include "core/designsystem/prose_typography.hpp"
#include "platform/ui/runtime/composition_local.hpp"
#include "platform/ui/runtime/content.hpp"
#include "platform/ui/text/text_style.hpp"

namespace talvora::shared::ios {

using core::designsystem::tokens::TalvoraProseTypography;

// The prose styles below the nearest theme. Without a theme above: the same sizes, weights
// and spacings in the platform's generic serif face.
inline const ui::StaticCompositionLocal<TalvoraProseTypography> LocalTalvoraProse{
    core::designsystem::tokens::talvoraProseTypography(
        [](core::designsystem::tokens::TalvoraTypeFace) { return ui::FontFamily::Serif(); })};

// Follows the platform's dark-appearance setting: a change recomposes with the other scheme.
void TalvoraTheme(ui::Content content, std::source_location loc = std::source_location::current());
void TalvoraTheme(bool darkTheme, ui::Content content, std::source_location loc = std::source_location::current());

// The story-prose and speaker-label styles of the nearest theme.
const ui::TextStyle& TalvoraProseBody();
const ui::TextStyle& TalvoraProseSpeaker();

}  // namespace talvora::shared::ios
