#pragma once
// Whether the stage may animate: true unless the desktop asks for reduced motion.

namespace talvora::platform::media {

// Asked anew on every call, never cached. TALVORA_REDUCE_MOTION ("1" on, "0" off)
// overrides the desktop; otherwise the desktop's "enable-animations" setting decides, and
// motion is allowed where no desktop setting exists.
bool platformMotionEnabled();

}  // namespace talvora::platform::media
