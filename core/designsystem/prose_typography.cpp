#include "core/designsystem/prose_typography.hpp"

#include <utility>

#include "core/designsystem/style_text.hpp"

namespace talvora::core::designsystem::tokens {

namespace {
ui::TextStyle style(ui::FontFamily family, float size, int weight, float letterSpacing, float lineHeight) {
  ui::TextStyle s;
  s.fontFamily = std::move(family);
  s.fontSize = ui::Sp(size);
  s.fontWeight = ui::FontWeight{weight};
  // Zero is set, not left open: the surroundings' spacing must not leak into prose.
  s.letterSpacing = ui::Sp(letterSpacing);
  s.lineHeight = ui::Sp(lineHeight);
  return s;
}
}  // namespace

TalvoraProseTypography talvoraProseTypography(platform::base::FunctionRef<ui::FontFamily(TalvoraTypeFace)> family) {
  TalvoraProseTypography t;
  t.body = style(family(TalvoraTypeFace::Prose), 18, 400, 0, 30);
  t.recap = style(family(TalvoraTypeFace::ProseRecap), 15, 400, 0, 26);
  t.speaker = style(family(TalvoraTypeFace::ProseRubric), 13, 600, 1.2f, 18);
  return t;
}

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
