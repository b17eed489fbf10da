#pragma once
// Whether the stage may animate: true unless the desktop asks for reduced motion.

#include <source_location>

#include "platform/ui/runtime/content.hpp"

namespace talvora::platform::media {

// Asked anew on every call, never cached. TALVORA_REDUCE_MOTION ("1" on, "0" off)
// overrides the desktop; otherwise the desktop's "enable-animations" setting decides, and
// motion is allowed where no desktop setting exists.
bool platformMotionEnabled();

// The first reading of the desktop's setting loads the settings library's backend (a few
// milliseconds): this starts it on a thread of its own, and the next platformMotionEnabled
// that the override does not answer takes its answer, waiting for it if need be. A program
// calls it early in its start; calls after the first reading is taken start another.
void startReadingDesktopMotion();

// Hands the toolkit's reduce-motion switch (LocalReduceMotion) the desktop's answer, asked
// anew at every composition of content.
void ProvideDesktopMotion(ui::Content content, std::source_location loc = std::source_location::current());

}  // namespace talvora::platform::media
