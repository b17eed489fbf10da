#pragma once

#include "mobile/shared-ios/theme/talvora_faces.hpp"
#include "platform/ui/material/typography.hpp"

namespace talvora::shared::ios {

// The material type scale in the app's faces: display styles in Display, headlines in
// Headline, titleLarge in UiLarge and the rest in Ui. Each emphasized role is its base role.
ui::Typography talvoraTypography(const TalvoraFaces& faces);

}  // namespace talvora::shared::ios
