#pragma once
// Whether the stage may animate: true unless the desktop asks for reduced motion.

#include <source_location>

#include "platform/ui/runtime/content.hpp"

namespace talvora::platform::media {

// Asked anew on every call, never cached. TALVORA_REDUCE_MOTION ("1" on, "0" off)
// overrides the desktop; otherwise the desktop's "enable-animations" setting decides, and
// motion is allowed where no desktop setting exists.
bool platformMotionEnabled();

// Hands the toolkit's reduce-motion switch (LocalReduceMotion) the desktop's answer, asked
// anew at every composition of content.
void ProvideDesktopMotion(ui::Content content, std::source_location loc = std::source_location::current());

}  // namespace talvora::platform::media
