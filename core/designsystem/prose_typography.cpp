/*
 * Fills the three prose styles from a caller-supplied font lookup and gives the group its hash and
 * text by combining those of its styles.
 */
#include "core/designsystem/prose_typography.hpp"

#include "core/designsystem/style_text.hpp"
#include "core/designsystem/type_style.hpp"

namespace talvora::core::designsystem::tokens {

TalvoraProseTypography talvoraProseTypography(platform::base::FunctionRef<ui::FontFamily(TalvoraTypeFace)> family) {
  TalvoraProseTypography t;
  // The numbers are size, weight, letter spacing and line height: 18 sp at weight 400, no spacing,
  // 30 sp lines.
  t.body = typeStyle(family(TalvoraTypeFace::Prose), 18, 400, 0, 30);
  t.recap = typeStyle(family(TalvoraTypeFace::ProseRecap), 15, 400, 0, 26);
  t.speaker = typeStyle(family(TalvoraTypeFace::ProseRubric), 13, 600, 1.2f, 18);
  return t;
}

// Computes (body * 31 + recap) * 31 + speaker, so swapping two differing styles normally changes
// the result.
std::size_t TalvoraProseTypography::hash() const noexcept {
  std::size_t h = detail::hashTextStyle(body);
  h = detail::fold(h, detail::hashTextStyle(recap));
  return detail::fold(h, detail::hashTextStyle(speaker));
}

std::string TalvoraProseTypography::toString() const {
  return "TalvoraProseTypography(body=" + detail::textStyleText(body) + ", recap=" + detail::textStyleText(recap) +
         ", speaker=" + detail::textStyleText(speaker) + ")";
}

}  // namespace talvora::core::designsystem::tokens
