/*
 * Composes the app theme around the given content. The faces come first, then the prose styles and
 * the material type scale are both derived from them, so the two always use the same families. The
 * prose provider encloses the material theme, and content runs inside both.
 */
#include "mobile/shared-ios/theme/talvora_theme.hpp"

#include <functional>

#include "core/designsystem/color_tokens.hpp"
#include "core/designsystem/shape_tokens.hpp"
#include "mobile/shared-ios/theme/talvora_faces.hpp"
#include "mobile/shared-ios/theme/talvora_typography.hpp"
#include "platform/ui/layout/environment.hpp"
#include "platform/ui/material/theme.hpp"
#include "platform/ui/runtime/remember.hpp"

namespace talvora::shared::ios {

namespace tokens = core::designsystem::tokens;

void TalvoraTheme(ui::Content content, std::source_location loc) {
  TalvoraTheme(ui::isSystemInDarkTheme(), content, loc);
}

void TalvoraTheme(bool darkTheme, ui::Content content, std::source_location loc) {
  const TalvoraFaces faces = talvoraFaces();
  // Remembered by the faces' value, so the same lookup object is reused while the families compare
  // equal. The inner lambda copies faces, because the remembered function outlives this call's
  // local.
  auto& lookup = ui::remember(faces, [&faces]() -> std::function<ui::FontFamily(TalvoraTypeFace)> {
    return [faces](TalvoraTypeFace face) { return faces[face]; };
  });
  TalvoraProseTypography prose = tokens::talvoraProseTypography(lookup);
  ui::CompositionLocalProvider(
      {LocalTalvoraProse.provides(std::move(prose))},
      [&] {
        const ui::ColorScheme& scheme =
            darkTheme ? tokens::TalvoraDarkColorScheme() : tokens::TalvoraLightColorScheme();
        ui::MaterialTheme(scheme, talvoraTypography(faces), tokens::TalvoraShapes(), content);
      },
      loc);
}

const ui::TextStyle& TalvoraProseBody() { return LocalTalvoraProse.current().body; }
const ui::TextStyle& TalvoraProseSpeaker() { return LocalTalvoraProse.current().speaker; }

}  // namespace talvora::shared::ios
