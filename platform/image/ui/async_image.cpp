#include "platform/image/ui/async_image.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "platform/async/cancellation.hpp"
#include "platform/async/capture.hpp"
#include "platform/async/time.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/material/components.hpp"
#include "platform/ui/runtime/composer.hpp"
#include "platform/ui/runtime/effects.hpp"
#include "platform/ui/runtime/remember.hpp"
#include "platform/ui/runtime/state.hpp"

namespace talvora::platform::image {

const ui::CompositionLocal<std::shared_ptr<ImageLoader>> LocalImageLoader{nullptr};

namespace {

cairo_user_data_key_t kPixelsKey;

constexpr std::int64_t kResizeSettleMillis = 150;

void releasePixels(void* bitmap) { delete static_cast<Bitmap*>(bitmap); }

// What one AsyncImage shows: the decoded pixels, their toolkit image and the size they were
// decoded for.
struct Shown {
  Bitmap bitmap;
  ui::ImageBitmap image;
  std::optional<DrawnSize> drawn;
  bool operator==(const Shown& other) const { return image == other.image && drawn == other.drawn; }
};

Shown shownOf(const Bitmap& bitmap, const DrawnSize& drawn) { return {bitmap, toImageBitmap(bitmap), drawn}; }

int sideOf(float max, float zoom) {
  if (max == ui::kInfinity) return 0;
  const double side = std::ceil(static_cast<double>(max) * zoom);
  return static_cast<int>(std::clamp(side, 1.0, 1e6));
}

// What is drawn of a picture in a box of these constraints (pixels) with this scale, the box
// drawn zoom times larger.
DrawnSize drawnIn(const ui::Constraints& c, ui::ContentScale scale, float zoom) {
  if (!std::isfinite(zoom) || zoom <= 0) zoom = 1;
  const int width = sideOf(c.maxWidth, zoom), height = sideOf(c.maxHeight, zoom);
  switch (scale) {
    case ui::ContentScale::Fit:
    case ui::ContentScale::Inside: return {width, height, false};
    case ui::ContentScale::Crop:
    case ui::ContentScale::FillBounds: return {width, height, true};
    case ui::ContentScale::FillWidth: return {width, 0, false};
    case ui::ContentScale::FillHeight: return {0, height, false};
    case ui::ContentScale::None: break;
  }
  return {};
}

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
        // The box's constraints at the latest layout: the picture is loaded once they are
        // known (before the first frame is drawn), for the size it is drawn at.
        auto& measured = ui::remember(key, [] { return ui::mutableStateOf(std::optional<ui::Constraints>{}); });
        const std::optional<ui::Constraints> constraints = measured.value();
        std::optional<DrawnSize> drawn;
        if (constraints) drawn = drawnIn(*constraints, params.contentScale, params.drawnScale);
        const auto sized = ui::keys(url, loader.get(), drawn);

        auto& shown = ui::remember(key, [] { return ui::mutableStateOf(Shown{}); });
        // A picture already decoded for this size is drawn in the first frame that knows it.
        const std::optional<Shown>& cached = ui::remember(sized, [&]() -> std::optional<Shown> {
          if (!loader || url.empty() || !drawn) return std::nullopt;
          std::optional<Bitmap> hit = loader->memoryCached(url, *drawn);
          return hit ? std::optional(shownOf(*hit, *drawn)) : std::nullopt;
        });
        const ui::State<std::function<void(const LoadedImage&)>> report = ui::rememberUpdatedState(params.onSuccess);

        ui::LaunchedEffect(sized, [shown, url, loader, drawn, cached, report]() mutable -> async::Task<void> {
          if (!loader || url.empty() || !drawn) co_return;
          // A box that is being resized shows its picture as it is until the size settles.
          if (!cached && !shown.peek().bitmap.empty()) co_await async::delayMillis(kResizeSettleMillis);
          auto loaded = co_await async::capture(loader->load(url, *drawn));
          if (!loaded.succeeded()) co_return;  // a failed picture draws nothing
          // Superseded by another address or size while the result came back.
          if (co_await async::isCancelled()) co_return;
          const LoadedImage& image = loaded.value();
          if (cached && cached->bitmap.data() == image.bitmap.data()) {
            shown.setValue(*cached);  // the image the first frame drew, not a new one of it
          } else if (shown.peek().bitmap.data() != image.bitmap.data()) {
            shown.setValue(shownOf(image.bitmap, *drawn));
          }
          if (const auto& onSuccess = report.peek()) onSuccess(image);
        });

        // The picture for this size; while it loads, the one for the size before.
        const Shown& now = shown.value();
        const Shown& picture = now.drawn != drawn && cached ? *cached : now;
        const ui::ImageParams image{ui::Modifier(), params.alignment, params.contentScale, params.alpha};
        ui::MutableState<std::optional<ui::Constraints>> sink = measured;
        ui::Layout(
            std::move(params.modifier),
            [sink](const ui::MeasureContext&, std::span<ui::LayoutNode* const> children,
                   const ui::Constraints& c) mutable {
              if (sink.peek() != std::optional(c)) sink.setValue(c);
              ui::Size size{c.minWidth, c.minHeight};
              for (ui::LayoutNode* child : children) {
                size = child->measure(c);
                child->place({0, 0});
              }
              return c.constrain(size);
            },
            [&] { ui::Image(picture.image, std::move(contentDescription), image); });
      },
      loc);
}

}  // namespace talvora::platform::image
