#pragma once
// Pictures by URL in the UI toolkit: the image loader's result drawn with the toolkit's
// image, nothing while it loads or after it fails. Kept apart from the toolkit so that the
// toolkit knows nothing of loading.

#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>

#include "platform/image/bitmap.hpp"
#include "platform/image/image_loader.hpp"
#include "platform/ui/draw/image_bitmap.hpp"
#include "platform/ui/layout/alignment.hpp"
#include "platform/ui/layout/modifier.hpp"
#include "platform/ui/runtime/composition_local.hpp"

namespace talvora::platform::image {

// The loader every AsyncImage below the provider uses; none means nothing is loaded.
extern const ui::CompositionLocal<std::shared_ptr<ImageLoader>> LocalImageLoader;

struct AsyncImageParams {
  ui::Modifier modifier;
  // Where the picture sits in the box when it does not fill it, as biases.
  ui::Alignment alignment = ui::Alignment::Center();
  // Fit shows the whole picture inside the box; Crop covers the box and cuts the overflow.
  ui::ContentScale contentScale = ui::ContentScale::Fit;
  float alpha = 1;
  // How much larger than its box the picture is drawn at most, by a scale put on the box
  // after layout (a zoomed layer): it is decoded for that size, so the zoom keeps it sharp.
  float drawnScale = 1;
  // Called on the main thread each time the picture of the current address has loaded,
  // from a cache or the network; never after a failure or for an address no longer shown.
  std::function<void(const LoadedImage&)> onSuccess;
};

// Draws the picture at url, decoded no larger than its box draws it (in device pixels), so a
// picture of any size costs the memory of its box. It is loaded once the box is first laid
// out, and again when the box changes size (the old size shows meanwhile). A new url shows
// nothing until its own picture has loaded; a picture already in the memory cache is drawn
// in the first frame. The description is what assistive technology reads (none: decorative).
void AsyncImage(const std::string& url, std::optional<std::string> contentDescription, AsyncImageParams params = {},
                std::source_location loc = std::source_location::current());

// The bitmap as a toolkit image over the same pixels (no copy; the pixels stay alive as long
// as the image does).
ui::ImageBitmap toImageBitmap(const Bitmap& bitmap);

}  // namespace talvora::platform::image
