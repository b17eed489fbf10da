#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdio>
#include <cstdlib>

#include <memory>
#include <string>
#include <vector>

#include "platform/async/worker_pool.hpp"
#include "platform/base/picture_budget.hpp"
#include "platform/image/ui/async_image.hpp"
#include "platform/ui/draw/canvas.hpp"
#include "platform/ui/draw/scaled_image_cache.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/runtime/state.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "tests/platform/image/fake_fetcher.hpp"
#include "tests/platform/image/image_fixtures.hpp"
#include "tests/platform/image/resident_memory.hpp"

namespace talvora::platform::image {
namespace {

using talvora::ui::Alignment;
using talvora::ui::ContentScale;
using talvora::ui::Dp;
using talvora::ui::Modifier;

// The two-block fixture: (220, 40, 30) on the left, (20, 60, 200) on the right.
constexpr std::uint32_t kLeft = 0xffdc281eu;
constexpr std::uint32_t kRight = 0xff143cc8u;

const std::string kUrl = "https://cdn.example/blocks.png";
const std::string kOther = "https://cdn.example/other.png";
const std::string kCorrupt = "https://cdn.example/corrupt.png";

class AsyncImageTest : public ::testing::Test {
 protected:
  AsyncImageTest() : test(options()) {
    fetcher->bodies[kUrl] = testing::encodePng(testing::twoBlockImage());
    fetcher->bodies[kOther] = testing::encodePng(testing::sampleImage());
    fetcher->bodies[kCorrupt] = fetcher->bodies[kUrl].substr(0, 40);
    fetcher->delayMillis = 100;
    ImageLoaderOptions o;
    o.fetcher = fetcher;
    o.memoryCache = std::make_shared<MemoryCache>(1 << 20);
    o.workers = &pool;
    loader = std::make_shared<ImageLoader>(o);
  }

  static talvora::ui::testing::UiTestOptions options() {
    talvora::ui::testing::UiTestOptions o;
    o.width = Dp(64);
    o.height = Dp(32);
    o.density = 1;
    return o;
  }

  // One AsyncImage filling a box of the given size at the top-left corner.
  void show(const talvora::ui::MutableState<std::string>& url, AsyncImageParams params = {}, float width = 64,
            float height = 32, std::optional<std::string> description = std::nullopt) {
    params.onSuccess = [this](const LoadedImage& image) {
      successes.push_back(image.url);
      decoded.push_back({image.bitmap.width(), image.bitmap.height()});
    };
    params.modifier = Modifier().size(Dp(width), Dp(height));
    test.setContent([=, this] {
      talvora::ui::CompositionLocalProvider({LocalImageLoader.provides(loader)},
                                            [&] { AsyncImage(url.value(), description, params); });
    });
  }

  std::uint32_t pixel(int x, int y) { return test.render().pixel(x, y); }

  static bool near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift : {24, 16, 8, 0}) {
      if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > tolerance)
        return false;
    }
    return true;
  }

  std::shared_ptr<testing::FakeFetcher> fetcher = std::make_shared<testing::FakeFetcher>();
  async::WorkerPool pool{2};
  std::shared_ptr<ImageLoader> loader;
  talvora::ui::testing::UiTest test;
  std::vector<std::string> successes;
  std::vector<PixelSize> decoded;  // the size of each picture reported
};

TEST_F(AsyncImageTest, DrawsNothingWhileLoadingThenThePictureAndReportsOnce) {
  auto url = talvora::ui::mutableStateOf(kUrl);
  show(url);
  test.advanceTimeBy(50);
  EXPECT_EQ(pixel(8, 8), 0u);
  EXPECT_TRUE(successes.empty());
  test.advanceTimeBy(100);
  EXPECT_EQ(pixel(8, 8), kLeft);
  EXPECT_EQ(pixel(56, 24), kRight);
  EXPECT_EQ(successes, std::vector<std::string>{kUrl});
  test.advanceTimeBy(1000);
  EXPECT_EQ(successes.size(), 1u);
  EXPECT_TRUE(test.failures().empty()) << test.failureMessages();
}

TEST_F(AsyncImageTest, FailedPictureDrawsNothingAndReportsNothing) {
  auto url = talvora::ui::mutableStateOf(kCorrupt);
  show(url);
  test.advanceTimeBy(1000);
  EXPECT_EQ(pixel(8, 8), 0u);
  EXPECT_EQ(pixel(56, 24), 0u);
  EXPECT_TRUE(successes.empty());
  EXPECT_TRUE(test.failures().empty()) << test.failureMessages();

  // The refused scheme alike: nothing fetched, nothing drawn.
  url.setValue("file:///etc/passwd");
  test.advanceTimeBy(1000);
  EXPECT_EQ(pixel(8, 8), 0u);
  EXPECT_EQ(fetcher->requests.size(), 1u);
}

TEST_F(AsyncImageTest, AMemoryCachedPictureIsDrawnInTheFirstFrame) {
  auto preload = [this]() -> async::Task<void> { co_await loader->load(kUrl); };
  test.loop().run(preload());
  // The first frame, drawn before any task of the composition has run.
  test.composition().setContent([this] {
    talvora::ui::CompositionLocalProvider({LocalImageLoader.provides(loader)}, [&] {
      AsyncImage(kUrl, std::nullopt, {.modifier = Modifier().size(Dp(64), Dp(32))});
    });
  });
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 32);
  cairo_t* cr = cairo_create(surface);
  talvora::ui::Canvas canvas(cr);
  test.composition().frame({64, 32}, &canvas);
  cairo_destroy(cr);
  const auto frame = talvora::ui::ImageBitmap::fromSurface(surface);
  cairo_surface_destroy(surface);
  EXPECT_EQ(frame.pixel(8, 8), kLeft);
  EXPECT_EQ(frame.pixel(56, 24), kRight);
}

TEST_F(AsyncImageTest, ANewAddressShowsNothingUntilItLoadsAndTheOldOneIsNotReported) {
  auto url = talvora::ui::mutableStateOf(kUrl);
  show(url);
  test.advanceTimeBy(200);
  ASSERT_EQ(pixel(8, 8), kLeft);
  url.setValue(kOther);
  fetcher->delayMillis = 500;
  test.advanceTimeBy(100);
  EXPECT_EQ(pixel(8, 8), 0u);
  // Back and forth before anything loads: only the address finally shown is reported.
  url.setValue(kCorrupt);
  test.advanceTimeBy(50);
  url.setValue(kOther);
  test.advanceTimeBy(1000);
  EXPECT_EQ(successes, (std::vector<std::string>{kUrl, kOther}));
  // The sample's red corner, fitted at x 10.7 to 21.3 (smoothed toward its neighbours).
  EXPECT_TRUE(near(pixel(16, 5), 0xffff0000u, 24)) << std::hex << pixel(16, 5);
}

TEST_F(AsyncImageTest, FitAndCropFollowTheAlignment) {
  struct Case {
    const char* name;
    ContentScale scale;
    Alignment alignment;
    int x;  // a column of the 32 x 32 box, probed at row 16
    std::uint32_t expected;
  };
  // The 32 x 16 picture in a 32 x 32 box: Fit scales it to 32 x 16, Crop to 64 x 32.
  const std::vector<Case> cases = {
      {"crop start shows the left block", ContentScale::Crop, Alignment::CenterStart(), 28, kLeft},
      {"crop end shows the right block", ContentScale::Crop, Alignment::CenterEnd(), 4, kRight},
      {"crop centre shows both", ContentScale::Crop, Alignment::Center(), 4, kLeft},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto url = talvora::ui::mutableStateOf(kUrl);
    show(url, {.alignment = c.alignment, .contentScale = c.scale}, 32, 32);
    test.advanceTimeBy(200);
    EXPECT_EQ(pixel(c.x, 16), c.expected);
  }
  // Fit keeps the whole picture; the alignment places it at the top or the bottom.
  auto url = talvora::ui::mutableStateOf(kUrl);
  show(url, {.alignment = Alignment::TopCenter(), .contentScale = ContentScale::Fit}, 32, 32);
  test.advanceTimeBy(200);
  EXPECT_EQ(pixel(4, 4), kLeft);
  EXPECT_EQ(pixel(4, 28), 0u);
  show(url, {.alignment = Alignment::BottomCenter(), .contentScale = ContentScale::Fit}, 32, 32);
  test.advanceTimeBy(200);
  EXPECT_EQ(pixel(4, 4), 0u);
  EXPECT_EQ(pixel(28, 28), kRight);
}

TEST_F(AsyncImageTest, APictureIsDecodedForItsBoxAndAgainOnceAResizedBoxSettles) {
  const std::string wide = "https://cdn.example/wide.png";
  fetcher->bodies[wide] = testing::encodePng(testing::patternImage(256, 128, false));
  struct Case {
    ContentScale scale;
    float width, height;
    PixelSize decoded;
  };
  for (const Case& c : {Case{ContentScale::Fit, 32, 32, {32, 16}}, Case{ContentScale::Crop, 32, 32, {64, 32}},
                        Case{ContentScale::FillWidth, 16, 64, {16, 8}}, Case{ContentScale::None, 32, 32, {256, 128}}}) {
    decoded.clear();
    auto url = talvora::ui::mutableStateOf(wide);
    show(url, {.contentScale = c.scale}, c.width, c.height);
    test.advanceTimeBy(500);
    ASSERT_EQ(decoded.size(), 1u) << c.width;
    EXPECT_EQ(decoded[0], c.decoded) << c.width << "x" << c.height;
  }

  decoded.clear();
  auto width = talvora::ui::mutableStateOf(32.0f);
  test.setContent([&] {
    talvora::ui::CompositionLocalProvider({LocalImageLoader.provides(loader)}, [&] {
      AsyncImage(wide, std::nullopt,
                 {.modifier = Modifier().size(Dp(width.value()), Dp(width.value() / 2)),
                  .onSuccess = [this](const LoadedImage& image) {
                    decoded.push_back({image.bitmap.width(), image.bitmap.height()});
                  }});
    });
  });
  test.advanceTimeBy(500);
  ASSERT_EQ(decoded, (std::vector<PixelSize>{{32, 16}}));
  for (float w : {40.0f, 48.0f, 56.0f, 64.0f}) {
    width.setValue(w);
    test.advanceTimeBy(50);
    EXPECT_NE(pixel(4, 8), 0u) << w;  // the picture as it was, while the box moves
  }
  test.advanceTimeBy(500);
  EXPECT_EQ(decoded, (std::vector<PixelSize>{{32, 16}, {64, 32}}));
  EXPECT_TRUE(test.failures().empty()) << test.failureMessages();
}

TEST_F(AsyncImageTest, DescriptionIsReadOnlyWhenGiven) {
  auto url = talvora::ui::mutableStateOf(kUrl);
  show(url, {}, 64, 32, "A castle at dusk");
  test.advanceTimeBy(200);
  test.onNodeWithContentDescription("A castle at dusk").assertExists();
  show(url);
  test.advanceTimeBy(200);
  EXPECT_TRUE(
      test.allNodes([](const talvora::ui::SemanticsNode& n) { return !n.config.contentDescription.empty(); }).empty());
}

// Eight layers of a 16384 x 2441 all-black picture (a few kilobytes on the wire, 153 MiB at
// its own size), each in a 160 x 90 box of one scene: the process stays within the picture
// budget above what it held before, and every box shows its picture.
TEST(AsyncImageMemory, EightHugePicturesInOneSceneStayWithinThePictureBudget) {
  const std::string black = testing::encodeSolidGray1Png(16384, 2441, false);
  ASSERT_LT(black.size(), 64u * 1024);
  auto fetcher = std::make_shared<testing::FakeFetcher>();
  std::vector<std::string> urls;
  for (int i = 0; i < 8; ++i) {
    urls.push_back("https://cdn.example/layer-" + std::to_string(i) + ".png");
    fetcher->bodies[urls.back()] = black;
  }
  async::WorkerPool pool{4};
  ImageLoaderOptions o = defaultImageLoaderOptions(fetcher);
  o.diskCache.reset();
  o.workers = &pool;
  auto loader = std::make_shared<ImageLoader>(o);
  talvora::ui::testing::UiTest test({.width = Dp(700), .height = Dp(200), .density = 2});
  const auto box = [](int i) { return talvora::ui::Offset{(i % 4) * 170.0f + 80, (i / 4) * 100.0f + 45}; };

  const std::size_t before = testing::residentBytes();
  ASSERT_GT(before, 0u);
  // Where the kernel will not restart the peak, what stays resident is measured instead.
  const bool peaked = testing::resetResidentPeak();
  test.setContent([&] {
    talvora::ui::CompositionLocalProvider({LocalImageLoader.provides(loader)}, [&] {
      talvora::ui::Box(Modifier().fillMaxSize(), [&] {
        for (int i = 0; i < 8; ++i) {
          const ContentScale scale = i % 2 ? ContentScale::Crop : ContentScale::Fit;
          AsyncImage(
              urls[static_cast<std::size_t>(i)], std::nullopt,
              {.modifier = Modifier().absoluteOffset(Dp((i % 4) * 170.0f), Dp((i / 4) * 100.0f)).size(Dp(160), Dp(90)),
               .contentScale = scale});
        }
      });
    });
  });
  const auto allShown = [&](const talvora::ui::ImageBitmap& frame) {
    for (int i = 0; i < 8; ++i) {
      const auto at = box(i);
      if (frame.pixel(static_cast<int>(at.x * 2), static_cast<int>(at.y * 2)) != 0xff000000u) return false;
    }
    return true;
  };
  bool shown = false;
  for (int step = 0; step < 100 && !shown; ++step) {
    test.advanceTimeBy(100);
    shown = allShown(test.render());
  }
  const std::size_t peak = peaked ? testing::residentBytes("VmHWM") : testing::residentBytes();
  const std::size_t after = testing::residentBytes();
  std::printf("resident before %zu MiB, peak %zu MiB, after %zu MiB, picture budget %zu MiB\n", before >> 20,
              peak >> 20, after >> 20, base::PictureBudget::process().limit() >> 20);
  EXPECT_TRUE(shown);
  EXPECT_LE(peak, before + base::PictureBudget::process().limit());
  EXPECT_LE(base::PictureBudget::process().used(), base::PictureBudget::process().limit());
  // A fitted picture leaves the rest of its box empty: it was drawn to the box, not beyond.
  const auto frame = test.render();
  EXPECT_EQ(frame.pixel(static_cast<int>(box(0).x * 2), 4), 0u);
  EXPECT_TRUE(test.failures().empty()) << test.failureMessages();
}

// Decoded pictures and the copies scaled for drawing count against one budget: while it is
// over, the memory cache drops what only it holds and a frame's end drops what the frame did
// not draw, and what is on screen stays.
TEST(PictureBudget, OneBudgetAcrossDecodedAndScaledPicturesKeepsWhatIsOnScreen) {
  auto& budget = base::PictureBudget::process();
  const std::size_t saved = budget.limit();
  budget.setLimit(budget.used() + 64 * 1024);
  {
    const auto solid = [](int side) {
      return Bitmap(side, side, std::vector<std::uint32_t>(static_cast<std::size_t>(side * side), 0xff204060u));
    };
    MemoryCache memory(1 << 20);
    talvora::ui::ScaledImageCache scaled;
    const Bitmap onScreen = solid(64);  // 16 KiB
    const talvora::ui::ImageBitmap image = toImageBitmap(onScreen);
    memory.put("shown", onScreen);
    ASSERT_TRUE(scaled.get(image, 64, 64, {0, 0, 64, 64}, CAIRO_FILTER_GOOD));  // 16 KiB, then not drawn again
    scaled.endFrame();
    ASSERT_TRUE(scaled.get(image, 96, 96, {0, 0, 96, 96}, CAIRO_FILTER_GOOD));  // 36 KiB, this frame
    ASSERT_GT(budget.used(), budget.limit());

    memory.put("off", solid(32));
    EXPECT_FALSE(memory.get("off"));
    EXPECT_TRUE(memory.get("shown"));
    scaled.endFrame();
    EXPECT_EQ(scaled.entries(), 1u);
    EXPECT_TRUE(scaled.get(image, 96, 96, {0, 0, 96, 96}, CAIRO_FILTER_GOOD));
    EXPECT_LE(budget.used(), budget.limit());
  }
  budget.setLimit(saved);
}

TEST(AsyncImageWithoutLoader, DrawsNothing) {
  talvora::ui::testing::UiTest test;
  test.setContent([] { AsyncImage(kUrl, std::nullopt, {.modifier = Modifier().size(Dp(10), Dp(10))}); });
  test.waitForIdle();
  EXPECT_EQ(test.render().pixel(5, 5), 0u);
  EXPECT_TRUE(test.failures().empty());
}

TEST(ToImageBitmap, WrapsTheSamePixelsAndKeepsThemAlive) {
  talvora::ui::ImageBitmap image;
  {
    Bitmap bitmap(2, 1, {0xff102030u, 0x80402010u});
    image = toImageBitmap(bitmap);
  }
  ASSERT_EQ(image.width(), 2);
  EXPECT_EQ(image.pixel(0, 0), 0xff102030u);
  // pixel() gives straight alpha back: 0x40 premultiplied at alpha 0x80 is 0x80.
  EXPECT_EQ(image.pixel(1, 0), 0x80804020u);
  EXPECT_TRUE(toImageBitmap(Bitmap()).empty());
}

}  // namespace
}  // namespace talvora::platform::image
