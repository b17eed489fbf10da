#pragma once

#include <array>
#include <string_view>

namespace talvora::core::designsystem::tokens {

// The typeface roles; the theme binds each to one bundled font.
enum class TalvoraTypeFace { Display, Headline, Ui, UiLarge, Prose, ProseRecap, ProseRubric };

inline constexpr std::array<TalvoraTypeFace, 7> kTalvoraTypeFaces{
    TalvoraTypeFace::Display, TalvoraTypeFace::Headline,   TalvoraTypeFace::Ui,         TalvoraTypeFace::UiLarge,
    TalvoraTypeFace::Prose,   TalvoraTypeFace::ProseRecap, TalvoraTypeFace::ProseRubric};

std::string_view name(TalvoraTypeFace face) noexcept;

}  // namespace talvora::core::designsystem::tokens
