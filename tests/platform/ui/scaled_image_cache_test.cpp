// The scaled-image cache while shared by the raster threads of a frame: a picture being
// made holds up no caller that wants another, and one wanted by two is made once.
#include <gtest/gtest.h>

#include <cairo.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/ui/draw/image_bitmap.hpp"
#include "platform/ui/draw/scaled_image_cache.hpp"

namespace talvora::ui {
namespace {

using namespace std::chrono_literals;

ImageBitmap plain(int width, int height) {
  const std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                                          0xFF336699u);
  return ImageBitmap::fromArgb(width, height, pixels);
}

TEST(ScaledImageCache, APictureBeingMadeHoldsUpNoCallerThatWantsAnother) {
  ScaledImageCache cache;
  const ImageBitmap cover = plain(64, 64);
  cairo_surface_t* kept = cache.get(cover, 32, 32, {0, 0, 32, 32}, CAIRO_FILTER_GOOD);
  ASSERT_NE(kept, nullptr);
  cache.share();
  std::promise<void> drawing, othersDone;
  std::future<void> othersDoneLater = othersDone.get_future();
  bool othersCameMeanwhile = false;
  std::thread band([&] {
    cache.rendered(1, 8, 8, [&](cairo_t*) {
      drawing.set_value();
      othersCameMeanwhile = othersDoneLater.wait_for(3s) == std::future_status::ready;
    });
  });
  drawing.get_future().wait();
  // While the band draws its picture: one kept is found, one is resampled, one rendered.
  EXPECT_EQ(cache.get(cover, 32, 32, {0, 0, 32, 32}, CAIRO_FILTER_GOOD), kept);
  EXPECT_NE(cache.get(cover, 16, 16, {0, 0, 16, 16}, CAIRO_FILTER_GOOD), nullptr);
  EXPECT_NE(cache.rendered(2, 8, 8, [](cairo_t*) {}), nullptr);
  othersDone.set_value();
  band.join();
  cache.unshare();
  EXPECT_TRUE(othersCameMeanwhile);
  EXPECT_EQ(cache.entries(), 4u);
}

TEST(ScaledImageCache, APictureWantedByTwoBandsAtOnceIsMadeOnce) {
  ScaledImageCache cache;
  cache.share();
  std::atomic<int> renders{0};
  std::promise<void> drawing, secondAsks;
  std::future<void> secondAsked = secondAsks.get_future();
  cairo_surface_t* first = nullptr;
  std::thread band([&] {
    first = cache.rendered(7, 8, 8, [&](cairo_t*) {
      ++renders;
      drawing.set_value();
      secondAsked.wait();
      std::this_thread::sleep_for(50ms);  // the second is waiting by now
    });
  });
  drawing.get_future().wait();
  secondAsks.set_value();
  cairo_surface_t* second = cache.rendered(7, 8, 8, [&](cairo_t*) { ++renders; });
  band.join();
  cache.unshare();
  EXPECT_EQ(renders.load(), 1);
  EXPECT_EQ(second, first);
  EXPECT_EQ(cache.entries(), 1u);
}

}  // namespace
}  // namespace talvora::ui
