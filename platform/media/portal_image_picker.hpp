#pragma once
// The desktop's file chooser through the portal service on the session bus, filtered to
// the image formats the picker reads.

#include <cstddef>
#include <string>

#include "platform/async/task.hpp"
#include "platform/async/worker_pool.hpp"
#include "platform/media/screenshot_picker.hpp"

namespace talvora::platform::media {

struct PortalImagePickerOptions {
  std::string title = "Choose a screenshot";
  // The window the chooser is shown above ("x11:<id in hex>", or empty when unknown).
  std::string parentWindow;
  std::size_t maxFileBytes = 64u << 20;  // a larger file is treated as no image
  // Reads and decodes the picked file; the default pool when null.
  async::WorkerPool* workers = nullptr;
};

// Pickers whose outcome reaches their delegate on mainLoop. Without a session bus there is
// nothing to present from; when no portal answers, or the person closes the chooser, the
// pick is cancelled. Only the portal's own answer counts. A pick that is no regular file
// within maxFileBytes, or no picture within the image loader's limits, reports none.
ImagePickerFactory portalImagePickers(async::Executor mainLoop, PortalImagePickerOptions options = {});

}  // namespace talvora::platform::media
