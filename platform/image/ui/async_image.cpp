#include "platform/image/ui/async_image.hpp"

#include <cairo.h>

#include <utility>

#include "platform/async/cancellation.hpp"
#include "platform/async/capture.hpp"
#include "platform/ui/material/components.hpp"
#include "platform/ui/runtime/composer.hpp"
#include "platform/ui/runtime/effects.hpp"
#include "platform/ui/runtime/remember.hpp"
#include "platform/ui/runtime/state.hpp"

namespace talvora::platform::image {

const ui::CompositionLocal<std::shared_ptr<ImageLoader>> LocalImageLoader{nullptr};

namespace {

cairo_user_data_key_t kPixelsKey;

void releasePixels(void* bitmap) { delete static_cast<Bitmap*>(bitmap); }

// What one AsyncImage shows: the decoded pixels and their toolkit image.
struct Shown {
  Bitmap bitmap;
  ui::ImageBitmap image;
  bool operator==(const Shown& other) const { return image == other.image; }
};

Shown shownOf(const Bitmap& bitmap) { return {bitmap, toImageBitmap(bitmap)}; }

}  // namespace

ui::ImageBitmap toImageBitmap(const Bitmap& bitmap) {
  if (bitmap.empty() || cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, bitmap.width()) != bitmap.stride())
    return {};
  auto keep = std::make_unique<Bitmap>(bitmap);
  // Cairo only reads a source surface; the shared pixels are never written.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      const_cast<unsigned char*>(keep->data()), CAIRO_FORMAT_ARGB32, bitmap.width(), bitmap.height(), bitmap.stride());
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(surface, &kPixelsKey, keep.get(), releasePixels) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return {};
  }
  keep.release();  // the surface owns it now
  ui::ImageBitmap image = ui::ImageBitmap::fromSurface(surface);
  cairo_surface_destroy(surface);
  return image;
}

void AsyncImage(const std::string& url, std::optional<std::string> contentDescription, AsyncImageParams params,
                std::source_location loc) {
  ui::group(
      [&] {
        const std::shared_ptr<ImageLoader> loader = LocalImageLoader.current();
        const auto key = ui::keys(url, loader.get());
        auto& shown = ui::remember(key, [&] {
          std::optional<Bitmap> cached = loader && !url.empty() ? loader->memoryCached(url) : std::nullopt;
          return ui::mutableStateOf(cached ? shownOf(*cached) : Shown{});
        });
        const ui::State<std::function<void(const LoadedImage&)>> report = ui::rememberUpdatedState(params.onSuccess);

        ui::LaunchedEffect(key, [shown, url, loader, report]() mutable -> async::Task<void> {
          if (!loader || url.empty()) co_return;
          auto loaded = co_await async::capture(loader->load(url));
          if (!loaded.succeeded()) co_return;  // a failed picture draws nothing
          // Superseded by another address while the result came back.
          if (co_await async::isCancelled()) co_return;
          const LoadedImage& image = loaded.value();
          if (shown.peek().bitmap.data() != image.bitmap.data()) shown.setValue(shownOf(image.bitmap));
          if (const auto& onSuccess = report.peek()) onSuccess(image);
        });

        ui::Image(shown.value().image, std::move(contentDescription),
                  ui::ImageParams{std::move(params.modifier), params.alignment, params.contentScale, params.alpha});
      },
      loc);
}

}  // namespace talvora::platform::image
