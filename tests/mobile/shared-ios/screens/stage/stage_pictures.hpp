#pragma once
// An image loader over a table of pictures made in the test, for the stage's images.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/async/worker_pool.hpp"
#include "platform/image/image_loader.hpp"
#include "tests/platform/image/fake_fetcher.hpp"
#include "tests/platform/image/image_fixtures.hpp"

namespace talvora::shared::ios::testing {

namespace image = ::talvora::platform::image;

// A picture of the given size whose pixels a function gives as opaque 0xRRGGBB, or as
// 0xAARRGGBB with withAlpha.
inline image::testing::RgbaImage picture(int width, int height, const std::function<std::uint32_t(int, int)>& rgb,
                                         bool withAlpha = false) {
  image::testing::RgbaImage img{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = rgb(x, y);
      img.pixels.push_back({static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                            static_cast<std::uint8_t>(c),
                            withAlpha ? static_cast<std::uint8_t>(c >> 24) : std::uint8_t{255}});
    }
  return img;
}

struct StagePictures {
  std::shared_ptr<image::testing::FakeFetcher> fetcher = std::make_shared<image::testing::FakeFetcher>();
  platform::async::WorkerPool pool{2};
  std::shared_ptr<image::MemoryCache> memory = std::make_shared<image::MemoryCache>(16 << 20);
  std::shared_ptr<image::ImageLoader> loader;

  StagePictures() {
    image::ImageLoaderOptions o;
    o.fetcher = fetcher;
    o.memoryCache = memory;
    o.workers = &pool;
    loader = std::make_shared<image::ImageLoader>(o);
  }
  void add(const std::string& url, const image::testing::RgbaImage& img) {
    fetcher->bodies[url] = image::testing::encodePng(img);
  }
};

}  // namespace talvora::shared::ios::testing
