#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <tuple>
#include <vector>

#include "platform/ui/draw/blur.hpp"
#include "platform/ui/draw/composite.hpp"
#include "platform/ui/draw/damage.hpp"
#include "platform/ui/draw/scaled_image_cache.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::ui {
namespace {

using testing::UiTest;
using testing::UiTestOptions;

constexpr std::uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;

UiTest small(float w = 100, float h = 100) {
  UiTestOptions o;
  o.width = Dp(w);
  o.height = Dp(h);
  o.density = 1;
  return UiTest(o);
}

TEST(Draw, NonFiniteNumbersNeverReachTheCanvas) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 20);
  cairo_t* cr = cairo_create(s);
  Canvas c(cr);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  c.drawRect({0, 0, nan, 10}, Brush::solid(Color(kRed)));
  c.drawRoundRect({0, 0, 10, 10}, {nan, inf, 1, 1}, Brush::solid(Color(kRed)), nan);
  c.drawLine({0, 0}, {inf, 5}, Color(kRed), {2});
  c.drawPath(Path{{{0, 0}, {nan, 5}, {5, 5}}}, Brush::solid(Color(kRed)));
  c.scale(nan, 1, {0, 0});
  c.translate(inf, 0);
  c.drawArc({0, 0, 10, 10}, nan, 90, Color(kRed), {2});
  c.drawImage(ImageBitmap::fromArgb(1, 1, std::vector<std::uint32_t>{kRed}), {0, 0, 10, 10}, ContentScale::Crop,
              BiasAlignment(nan, 0));
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  // The rounded rectangle with broken radii is drawn square, at full alpha.
  cairo_destroy(cr);
  ImageBitmap b = ImageBitmap::fromSurface(s);
  cairo_surface_destroy(s);
  EXPECT_EQ(b.pixel(0, 0), kRed);
  EXPECT_EQ(b.pixel(15, 15), 0u);
}

TEST(Draw, ImagesFitOrCoverTheirBoxWithAlignment) {
  // 20 x 10 picture: red left half, blue right half.
  std::vector<std::uint32_t> px(200);
  for (int i = 0; i < 200; ++i) px[i] = (i % 20) < 10 ? kRed : kBlue;
  const ImageBitmap pic = ImageBitmap::fromArgb(20, 10, px);
  struct Case {
    ContentScale scale;
    Alignment align;
    std::uint32_t left, right, top;
    int row;  // a row the picture covers
  };
  const std::vector<Case> cases = {
      {ContentScale::Crop, Alignment::CenterStart(), kRed, kRed, kRed, 50},
      {ContentScale::Crop, Alignment::CenterEnd(), kBlue, kBlue, kBlue, 50},
      {ContentScale::Fit, Alignment::Center(), kRed, kBlue, 0, 50},
      {ContentScale::Fit, Alignment::TopCenter(), kRed, kBlue, kRed, 25},
  };
  for (const auto& c : cases) {
    UiTest t = small();
    t.setContent([&] {
      Image(pic, std::nullopt, {.modifier = Modifier().size(100_dp), .alignment = c.align, .contentScale = c.scale});
    });
    const ImageBitmap f = t.render();
    EXPECT_EQ(f.pixel(10, c.row), c.left);
    EXPECT_EQ(f.pixel(90, c.row), c.right);
    EXPECT_EQ(f.pixel(10, 10), c.top);
  }
}

ImageBitmap gradient(int w, int h, std::uint32_t blue = 0x80) {
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[static_cast<std::size_t>(y) * w + x] =
          0xFF000000u | (x * 255 / (w - 1)) << 16 | (y * 255 / (h - 1)) << 8 | blue;
  return ImageBitmap::fromArgb(w, h, px);
}

// What paint draws, with the picture cache given, over a surface of one colour.
ImageBitmap paintedOn(int width, int height, std::uint32_t argb, ScaledImageCache* cache,
                      const std::function<void(Canvas&)>& paint) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0);
  cairo_paint(cr);
  Canvas canvas(cr, cache);
  paint(canvas);
  cairo_destroy(cr);
  ImageBitmap b = ImageBitmap::fromSurface(s);
  cairo_surface_destroy(s);
  return b;
}

int channelDistance(std::uint32_t a, std::uint32_t b) {
  int d = 0;
  for (int shift = 0; shift < 32; shift += 8)
    d = std::max(d, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return d;
}

TEST(Draw, AScrollingPictureIsResampledOnceForItsDeviceSize) {
  // Not of the drawn size: one of that size is only copied.
  const ImageBitmap pic = gradient(300, 210);
  UiTest t({.width = Dp(200), .height = Dp(200), .density = 2});
  auto side = mutableStateOf(100.0f);
  t.setContent([&] {
    auto& scroll = remember([] { return ScrollState(); });
    Column(Modifier().fillMaxSize().verticalScroll(scroll), [&] {
      Spacer(Modifier().height(30_dp));
      Image(pic, "cover", {.modifier = Modifier().size(Dp(side.value())), .contentScale = ContentScale::Crop});
      Spacer(Modifier().height(400_dp));
    });
  });
  ScaledImageCache& cache = t.composition().imageCache();
  const ImageBitmap first = t.render();
  for (int i = 0; i < 5; ++i) {
    t.wheel({100, 100}, {0, 3.25f});  // the wheel scrolls smoothly: fractional pixels too
    for (int f = 0; f < 4; ++f) {
      t.advanceTimeBy(16);
      t.render();
    }
  }
  t.advanceTimeBy(1000);
  // Scaled on a worker: no frame resampled it.
  EXPECT_EQ(cache.scaledOnWorkers(), 1u);
  EXPECT_EQ(cache.resamplings(), 0u);
  EXPECT_EQ(cache.entries(), 1u);
  // Scrolled by 16.25 dp: the picture moved up with its content.
  const ImageBitmap moved = t.render();
  EXPECT_LE(channelDistance(moved.pixel(100, 100), first.pixel(100, 133)), 4);
  // Another size is another resampling; the old one goes once it has not been drawn for a while.
  side.setValue(60);
  t.render();
  EXPECT_EQ(cache.scaledOnWorkers(), 2u);
  for (std::uint64_t i = 0; i <= ScaledImageCache::kIdleFrames; ++i) t.render();
  EXPECT_EQ(cache.entries(), 1u);
  EXPECT_EQ(cache.scaledOnWorkers(), 2u);
  EXPECT_EQ(cache.resamplings(), 0u);
}

// A picture to be resampled is scaled on a worker. The frame that first draws it waits for
// nothing and shows what lies beneath; once the copy has come back the next frame repaints
// the picture's box, with the very bytes of a resample in place. A new size shows the copy
// of the last one until its own arrives.
TEST(Draw, APictureToResampleIsScaledOffTheFrameAndRepaintedWhenItArrives) {
  const ImageBitmap pic = gradient(300, 210);
  auto side = mutableStateOf(60.0f);
  auto screen = [&] {
    Box(Modifier().fillMaxSize().background(Color(0xFFFF0000u)), [&] {
      Image(pic, "cover", {.modifier = Modifier().size(Dp(side.value())), .contentScale = ContentScale::Crop});
    });
  };
  const UiTestOptions options{.width = Dp(100), .height = Dp(100), .density = 2};
  UiTest inPlace(options);
  inPlace.composition().imageCache().scaleOnCaller();
  inPlace.setContent(screen);
  UiTest t(options);
  t.setContent(screen);
  t.waitForIdle();

  Composition& c = t.composition();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200);
  cairo_t* cr = cairo_create(surface);
  Canvas canvas(cr);
  DamageTracker tracker;
  auto frame = [&] {
    const DamageRegion d = c.frameDamaged({200, 200}, canvas, tracker, Color::transparent());
    cairo_surface_flush(surface);
    return d;
  };
  auto pixel = [&](int x, int y) { return ImageBitmap::fromSurface(surface).pixel(x, y); };

  frame();
  EXPECT_EQ(pixel(60, 60), 0xFFFF0000u);
  EXPECT_EQ(c.imageCache().scaling(), 1u);
  t.settleImages();
  EXPECT_TRUE(c.needsFrame());
  const DamageRegion repainted = frame();
  EXPECT_EQ(repainted.bounds(), (Rect{0, 0, 120, 120}));
  EXPECT_EQ(testing::pixelDifference(ImageBitmap::fromSurface(surface), inPlace.render()), "");

  side.setValue(80);
  t.waitForIdle();
  frame();
  EXPECT_EQ(c.imageCache().scaling(), 1u);
  EXPECT_LE(channelDistance(pixel(60, 60), inPlace.render().pixel(60, 60)), 24);
  t.settleImages();
  frame();
  EXPECT_EQ(testing::pixelDifference(ImageBitmap::fromSurface(surface), inPlace.render()), "");
  EXPECT_EQ(c.imageCache().resamplings(), 0u);
  EXPECT_EQ(c.imageCache().scaledOnWorkers(), 2u);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

TEST(Draw, APictureFromTheCacheLooksLikeOneResampledInPlace) {
  const ImageBitmap pic = gradient(300, 200);
  struct Case {
    ContentScale scale;
    Rect box;
    Offset shift;
    float zoom;
    float alpha;
  };
  const std::vector<Case> cases = {
      {ContentScale::Crop, {10, 10, 110, 110}, {0, 0}, 1, 1},
      {ContentScale::Crop, {10, 10, 110, 110}, {0.4f, 0.7f}, 1, 1},
      {ContentScale::Fit, {5, 20, 125, 80}, {0.5f, 0}, 1, 0.6f},
      {ContentScale::FillBounds, {0, 0, 64, 100}, {3, 2}, 1.5f, 1},
  };
  for (const Case& c : cases) {
    auto drawn = [&](ScaledImageCache* cache) {
      return paintedOn(200, 200, 0xFFFFFFFFu, cache, [&](Canvas& canvas) {
        canvas.translate(c.shift.x, c.shift.y);
        canvas.scale(c.zoom, c.zoom, {0, 0});
        canvas.drawImage(pic, c.box, c.scale, Alignment::Center(), c.alpha);
      });
    };
    ScaledImageCache cache;
    const ImageBitmap direct = drawn(nullptr), cached = drawn(&cache);
    ASSERT_EQ(cache.resamplings(), 1u);
    int worst = 0;
    auto device = [&](const Rect& r) {
      return Rect{r.left * c.zoom + c.shift.x, r.top * c.zoom + c.shift.y, r.right * c.zoom + c.shift.x,
                  r.bottom * c.zoom + c.shift.y};
    };
    const Rect box = device(c.box);
    const Rect picture = device(fitContent({300, 200}, c.box, c.scale, Alignment::Center(), LayoutDirection::Ltr));
    // Edge pixels are shared with what lies around them.
    auto nearEdge = [](const Rect& r, int x, int y) {
      return std::abs(x - r.left) < 2 || std::abs(x - r.right) < 2 || std::abs(y - r.top) < 2 ||
             std::abs(y - r.bottom) < 2;
    };
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 200; ++x) {
        if (nearEdge(box, x, y) || nearEdge(picture, x, y)) continue;
        worst = std::max(worst, channelDistance(direct.pixel(x, y), cached.pixel(x, y)));
      }
    }
    EXPECT_LE(worst, 6) << static_cast<int>(c.scale);
  }
}

// A picture made for the density it is drawn at (its size is the drawn size) is copied from
// the cache, not resampled, and paints the bytes drawing it in place paints.
TEST(Draw, APictureAtItsOwnSizeIsCopiedNotResampled) {
  const ImageBitmap argb = gradient(120, 80);
  std::vector<std::uint32_t> translucent(120 * 80, 0x80402010u);
  cairo_surface_t* rgb = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 120, 80);
  cairo_t* paint = cairo_create(rgb);
  cairo_set_source_surface(paint, argb.surface(), 0, 0);
  cairo_paint(paint);
  cairo_destroy(paint);
  const ImageBitmap opaque = ImageBitmap::fromSurface(rgb);
  cairo_surface_destroy(rgb);
  struct Case {
    ImageBitmap picture;
    Rect box;
    ContentScale scale;
    float alpha;
  };
  const std::vector<Case> cases = {
      {opaque, {10, 20, 130, 100}, ContentScale::Crop, 1},      // covers its box exactly
      {opaque, {10, 20, 70, 100}, ContentScale::Crop, 1},       // cropped at both sides
      {argb, {0, 0, 120, 80}, ContentScale::FillBounds, 0.5f},  // faded
      {ImageBitmap::fromArgb(120, 80, translucent), {30, 30, 150, 110}, ContentScale::None, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box.width());
    auto drawn = [&](ScaledImageCache* cache) {
      return paintedOn(160, 120, 0xFF339A4Du, cache, [&](Canvas& canvas) {
        canvas.drawImage(c.picture, c.box, c.scale, Alignment::Center(), c.alpha);
      });
    };
    ScaledImageCache cache;
    const ImageBitmap direct = drawn(nullptr), cached = drawn(&cache);
    EXPECT_EQ(cache.resamplings(), 0u);
    EXPECT_GE(cache.entries(), 1u);
    int differing = 0;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160; ++x) differing += direct.pixel(x, y) != cached.pixel(x, y);
    EXPECT_EQ(differing, 0);
  }
}

// The cache keeps a gradient as the pixels it paints: painted from there it gives the very
// bytes drawn in place, wherever it falls on the pixel grid.
TEST(Draw, GradientsFromTheCachePaintTheSameBytes) {
  const Brush shade = Brush::verticalGradient({Color::transparent(), Color(0xC8000000u), Color(0xF20B0A10u)});
  const Brush sideways = Brush::horizontalGradient({Color(0xFF2040A0u), Color(0x80FFC060u)});
  struct Case {
    Offset shift;
    float zoom;
    CornerRadii radii;
    float alpha;
  };
  const std::vector<Case> cases = {
      {{0, 0}, 1, {}, 1},
      {{0.25f, 0.5f}, 1, {}, 1},
      {{3, 7.75f}, 1.5f, {}, 0.6f},
      {{0.5f, 0.5f}, 2, {8, 8, 8, 8}, 0.9f},
      {{1.3f, 0.1f}, 3, {0, 4, 0, 4}, 0.35f},
      {{0, 0}, 2, {}, 0.8f},  // the shade's box on the pixel grid
  };
  auto drawn = [](const std::function<void(Canvas&)>& paint) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.2, 0.6, 0.3);
    cairo_paint(cr);
    Canvas canvas(cr);
    paint(canvas);
    cairo_destroy(cr);
    ImageBitmap b = ImageBitmap::fromSurface(s);
    cairo_surface_destroy(s);
    return b;
  };
  auto sameBytes = [](const ImageBitmap& a, const ImageBitmap& b) {
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        if (a.pixel(x, y) != b.pixel(x, y)) return false;
    return true;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.shift.x << "," << c.shift.y << " x" << c.zoom << " alpha " << c.alpha);
    ScaledImageCache cache;
    auto scene = [&](Canvas& canvas, ScaledImageCache* images) {
      canvas.setImageCache(images);
      canvas.translate(c.shift.x, c.shift.y);
      canvas.scale(c.zoom, c.zoom, {0, 0});
      canvas.drawRoundRect({4, 10.5f, 90, 70}, c.radii, shade, c.alpha);
      canvas.drawRoundRect({20.25f, 2, 60, 40.5f}, c.radii, sideways, 1);
    };
    const ImageBitmap direct = drawn([&](Canvas& canvas) { scene(canvas, nullptr); });
    // Painted in place the first time, kept the second, drawn from the two kept the third;
    // rounded corners are always drawn in place.
    const ImageBitmap first = drawn([&](Canvas& canvas) { scene(canvas, &cache); });
    EXPECT_EQ(cache.entries(), 0u);
    const ImageBitmap kept = drawn([&](Canvas& canvas) { scene(canvas, &cache); });
    const ImageBitmap again = drawn([&](Canvas& canvas) { scene(canvas, &cache); });
    EXPECT_TRUE(sameBytes(direct, first));
    EXPECT_TRUE(sameBytes(direct, kept));
    EXPECT_TRUE(sameBytes(direct, again));
    EXPECT_EQ(cache.entries(), c.radii.isZero() ? 2u : 0u);
  }
}

// A picture painted at whole pixels within a box and a clip of whole pixels is blended by the
// toolkit itself: the bytes Cairo paints, wherever the picture, the box and the clip fall. A
// clip off the pixel grid, a group, or a picture without alpha is left to Cairo.
TEST(Draw, PicturesBlendedOnThePixelGridPaintCairosBytes) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no wide blending on this processor";
  auto noise = [](int width, int height, std::uint32_t seed) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    auto* px = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
    for (int i = 0; i < width * height; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Transparent, opaque and everything between, premultiplied.
      const std::uint32_t a = i % 7 == 0 ? 0 : i % 5 == 0 ? 255 : seed >> 24;
      auto channel = [&](int shift) { return ((seed >> shift) & 0xFF) * a / 255; };
      px[i] = a << 24 | channel(4) << 16 | channel(9) << 8 | channel(14);
    }
    cairo_surface_mark_dirty(s);
    return s;
  };
  auto copyOf = [](cairo_surface_t* from) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(from),
                                                    cairo_image_surface_get_height(from));
    cairo_t* cr = cairo_create(s);
    cairo_set_source_surface(cr, from, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    return s;
  };
  auto clipTo = [](cairo_t* cr, const std::vector<Rect>& clip) {
    if (clip.empty()) return;
    for (const Rect& r : clip) cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
    cairo_clip(cr);
  };
  auto bytes = [](cairo_surface_t* s) {
    cairo_surface_flush(s);
    const auto* p = cairo_image_surface_get_data(s);
    return std::vector<unsigned char>(p, p + cairo_image_surface_get_stride(s) * cairo_image_surface_get_height(s));
  };
  cairo_surface_t* picture = noise(37, 23, 1);
  cairo_surface_t* under = noise(64, 48, 2);
  struct Case {
    int x, y;
    Rect box;
    std::vector<Rect> clip;
  };
  const std::vector<Case> cases = {
      {5, 7, {0, 0, 64, 48}, {}},
      {-9, -4, {0, 0, 64, 48}, {{0, 0, 20, 48}, {30, 10, 64, 40}}},  // past the top left, two clips
      {50, 35, {52, 36, 60, 44}, {{0, 0, 64, 48}}},                  // past the bottom right
      {3, 3, {10, 10, 11, 11}, {}},                                  // one pixel
      {70, 2, {0, 0, 64, 48}, {}},                                   // wholly outside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    cairo_surface_t* expected = copyOf(under);
    cairo_t* cr = cairo_create(expected);
    clipTo(cr, c.clip);
    cairo_rectangle(cr, c.box.left, c.box.top, c.box.width(), c.box.height());
    cairo_clip(cr);
    cairo_set_source_surface(cr, picture, c.x, c.y);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_t* got = copyOf(under);
    cr = cairo_create(got);
    clipTo(cr, c.clip);
    EXPECT_TRUE(paintOver(cr, picture, c.x, c.y, c.box));
    cairo_destroy(cr);
    EXPECT_TRUE(bytes(expected) == bytes(got));
    cairo_surface_destroy(expected);
    cairo_surface_destroy(got);
  }
  // Left to Cairo, with nothing painted.
  cairo_surface_t* opaque = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
  const std::vector<std::function<bool(cairo_t*)>> refused = {
      [&](cairo_t* cr) {
        clipTo(cr, {{0.5f, 0, 30, 30}});
        return paintOver(cr, picture, 0, 0, {0, 0, 64, 48});
      },
      [&](cairo_t* cr) {
        return paintOver(cr, picture, 0, 0, {0, 0, 30.5f, 48});
      },
      [&](cairo_t* cr) {
        cairo_push_group(cr);
        const bool painted = paintOver(cr, picture, 0, 0, {0, 0, 64, 48});
        cairo_pattern_destroy(cairo_pop_group(cr));
        return painted;
      },
      [&](cairo_t* cr) {
        return paintOver(cr, opaque, 0, 0, {0, 0, 64, 48});
      },
      [&](cairo_t* cr) {
        cairo_translate(cr, 1, 0);
        return paintOver(cr, picture, 0, 0, {0, 0, 64, 48});
      },
  };
  for (std::size_t i = 0; i < refused.size(); ++i) {
    cairo_surface_t* got = copyOf(under);
    cairo_t* cr = cairo_create(got);
    EXPECT_FALSE(refused[i](cr)) << i;
    cairo_destroy(cr);
    EXPECT_TRUE(bytes(got) == bytes(under)) << i;
    cairo_surface_destroy(got);
  }
  cairo_surface_destroy(opaque);
  cairo_surface_destroy(under);
  cairo_surface_destroy(picture);
}

TEST(Draw, TheScaledPictureCacheIsBoundedInBytesAndForgetsGoneBitmaps) {
  const std::size_t one = 50 * 50 * 4;
  ScaledImageCache cache(one * 3);  // three pictures; one of more than half is not kept at all
  std::vector<ImageBitmap> pics;
  for (int i = 0; i < 5; ++i) pics.push_back(gradient(80, 80, 20u * static_cast<std::uint32_t>(i)));
  const ScaledPart whole{0, 0, 50, 50};
  for (const auto& p : pics) ASSERT_NE(cache.get(p, 50, 50, whole, CAIRO_FILTER_GOOD), nullptr);
  EXPECT_EQ(cache.entries(), 3u);
  EXPECT_LE(cache.bytes(), one * 3);
  // The most recent stay; the oldest went.
  EXPECT_NE(cache.get(pics[4], 50, 50, whole, CAIRO_FILTER_GOOD), nullptr);
  EXPECT_EQ(cache.resamplings(), 5u);
  EXPECT_NE(cache.get(pics[0], 50, 50, whole, CAIRO_FILTER_GOOD), nullptr);
  EXPECT_EQ(cache.resamplings(), 6u);
  // Key parts: the filter and the part of the picture.
  cache.get(pics[0], 50, 50, whole, CAIRO_FILTER_BEST);
  cache.get(pics[0], 50, 50, {10, 0, 50, 50}, CAIRO_FILTER_GOOD);
  EXPECT_EQ(cache.resamplings(), 8u);
  EXPECT_NE(cache.get(pics[0], 51, 51, {0, 0, 51, 51}, CAIRO_FILTER_GOOD), nullptr);
  EXPECT_EQ(cache.get(pics[0], 200, 200, {0, 0, 200, 200}, CAIRO_FILTER_GOOD), nullptr);
  // A bitmap that is gone leaves at the end of the frame.
  cache.clear();
  {
    const ImageBitmap temporary = gradient(80, 80);
    cache.get(temporary, 50, 50, whole, CAIRO_FILTER_GOOD);
  }
  cache.get(pics[1], 50, 50, whole, CAIRO_FILTER_GOOD);
  cache.endFrame();
  EXPECT_EQ(cache.entries(), 1u);
  EXPECT_EQ(cache.bytes(), one);
}

TEST(Draw, GradientsShapesAlphaAndScale) {
  UiTest t = small();
  t.setContent([&] {
    Box(Modifier().size(100_dp).background(Brush::verticalGradient({Color(kRed), Color(kBlue)})), [] {
      Box(Modifier().size(40_dp).align(Alignment::Center()).scale(0.5f).background(Color(kWhite)));
      Box(Modifier().size(20_dp).alpha(0.5f).background(Color(kWhite)));
      Box(Modifier().size(20_dp).align(Alignment::BottomEnd()).background(Color(kWhite), CircleShape()));
    });
  });
  const ImageBitmap f = t.render();
  EXPECT_GT((f.pixel(50, 1) >> 16) & 0xFF, 240u);  // red at the top
  EXPECT_GT(f.pixel(50, 98) & 0xFF, 240u);         // blue at the bottom
  EXPECT_EQ(f.pixel(50, 50), kWhite);              // scaled square: 20 wide around the centre
  EXPECT_NE(f.pixel(33, 50), kWhite);
  const std::uint32_t half = f.pixel(5, 5);
  EXPECT_NEAR(static_cast<int>(half & 0xFF), 128, 12);  // white at half alpha over the gradient
  EXPECT_NE(f.pixel(81, 81), kWhite);                   // the circle's corner stays clear
  EXPECT_EQ(f.pixel(90, 90), kWhite);
}

TEST(Draw, BlurStaysInsideItsBoxAndAHugeRadiusIsBounded) {
  UiTest t = small(200, 200);
  t.setContent([&] {
    Box(Modifier().fillMaxSize().background(Color(kWhite)), [] {
      Box(Modifier().absoluteOffset(50_dp, 50_dp).size(100_dp).blur(1e9_dp),
          [] { Box(Modifier().size(50_dp).background(Color(kRed))); });
    });
  });
  const auto start = std::chrono::steady_clock::now();
  const ImageBitmap f = t.render();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(f.pixel(40, 40), kWhite);  // outside the box: untouched
  EXPECT_EQ(f.pixel(160, 160), kWhite);
  EXPECT_NE(f.pixel(140, 140), kWhite);  // inside: the red spread over the box
}

TEST(Draw, BoxBlurIsThreeSlidingWindowPassesEachWay) {
  // The definition, pixel by pixel: a window of 2r + 1 with clamped edges, rows then columns.
  const auto reference = [](std::vector<std::uint8_t> px, int w, int h, int r) {
    const int window = 2 * r + 1;
    for (int pass = 0; pass < 3; ++pass) {
      std::vector<std::uint8_t> tmp(px.size());
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < 4; ++c) {
            int sum = 0;
            for (int i = x - r; i <= x + r; ++i) sum += px[(y * w + std::clamp(i, 0, w - 1)) * 4 + c];
            tmp[(y * w + x) * 4 + c] = static_cast<std::uint8_t>(sum / window);
          }
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < 4; ++c) {
            int sum = 0;
            for (int i = y - r; i <= y + r; ++i) sum += tmp[(std::clamp(i, 0, h - 1) * w + x) * 4 + c];
            px[(y * w + x) * 4 + c] = static_cast<std::uint8_t>(sum / window);
          }
    }
    return px;
  };
  std::uint32_t seed = 12345;
  for (const auto& [w, h, radius] :
       std::vector<std::tuple<int, int, float>>{{1, 1, 3}, {17, 5, 3}, {9, 23, 12}, {40, 31, 7.4f}}) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 4));
    for (auto& v : px) v = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    const int stride = w * 4 + 8;  // rows with padding after them
    std::vector<std::uint8_t> strided(static_cast<std::size_t>(stride * h), 0xAB);
    for (int y = 0; y < h; ++y) std::copy_n(px.begin() + y * w * 4, w * 4, strided.begin() + y * stride);
    boxBlurArgb32(strided.data(), w, h, stride, radius);
    const auto expected = reference(px, w, h, std::max(1, static_cast<int>(std::lround(radius / 3.0f))));
    for (int y = 0; y < h; ++y) {
      EXPECT_TRUE(
          std::equal(expected.begin() + y * w * 4, expected.begin() + (y + 1) * w * 4, strided.begin() + y * stride))
          << w << "x" << h << " row " << y;
      EXPECT_EQ(strided[static_cast<std::size_t>(y * stride + w * 4)], 0xAB);  // padding untouched
    }
  }
}

TEST(Draw, BlurredContentBeyondTheBoxDoesNotBleedIn) {
  UiTest t = small(200, 100);
  t.setContent([&] {
    Box(Modifier().fillMaxSize(), [] {
      // The box covers the left half; its content spills red across the right half too.
      Box(Modifier().size(100_dp).blur(Dp(12)), [] {
        Box(Modifier().size(100_dp).background(Color(kWhite)),
            [] { Box(Modifier().absoluteOffset(100_dp, 0_dp).size(100_dp).background(Color(kRed))); });
      });
    });
  });
  const ImageBitmap f = t.render();
  EXPECT_EQ(f.pixel(98, 50), kWhite);  // the edge stays white: no red from beyond the box
  EXPECT_EQ(f.pixel(150, 50), 0u);     // and nothing is drawn beyond it
}

}  // namespace
}  // namespace talvora::ui
