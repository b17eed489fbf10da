#pragma once

#include <optional>
#include <string>

#include "platform/image/bitmap.hpp"

namespace talvora::platform::media {

// Baseline JPEG of the bitmap at quality 0..100, with no metadata segments (only the
// picture: nothing of a source file's EXIF, location or comments can be in it).
// Transparent pixels are flattened onto white. Nothing for an empty bitmap or a failure.
std::optional<std::string> encodeJpeg(const image::Bitmap& bitmap, int quality);

}  // namespace talvora::platform::media
