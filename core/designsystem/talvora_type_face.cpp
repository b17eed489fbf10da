/*
 * Maps each typeface role to its enumerator's spelling, as a view of a string literal that never
 * expires.
 */
#include "core/designsystem/talvora_type_face.hpp"

namespace talvora::core::designsystem::tokens {

std::string_view name(TalvoraTypeFace face) noexcept {
  switch (face) {
    case TalvoraTypeFace::Display: return "Display";
    case TalvoraTypeFace::Headline: return "Headline";
    case TalvoraTypeFace::Ui: return "Ui";
    case TalvoraTypeFace::UiLarge: return "UiLarge";
    case TalvoraTypeFace::Prose: return "Prose";
    case TalvoraTypeFace::ProseRecap: return "ProseRecap";
    case TalvoraTypeFace::ProseRubric: return "ProseRubric";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "?";
}

}  // namespace talvora::core::designsystem::tokens
