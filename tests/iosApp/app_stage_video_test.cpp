// The reader playing a live turn whose scene has a looping video, in a real window under
// synthetic input over the devserver: what the X server shows of the stage moves from frame
// to frame while the scene plays, holds still while the reader pauses it, and stands at its
// last frame once the scene has ended.

#include <gtest/gtest.h>

#include <SDL.h>
#include <cairo.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/ui.hpp"
#include "tests/iosApp/reader_window.hpp"
#include "tests/platform/ui/window_test_support.hpp"
#include "tests/platform/ui/x11_input.hpp"

namespace talvora::ios {
namespace {

using testing::boundsOfDescription;
using ui::testing::runFor;
using ui::testing::runUntil;

// What the window shows, as the X server has it.
struct Shown {
  std::vector<std::uint32_t> pixels;
  int width = 0, height = 0;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  // The pixels of the rows [top, bottom), folded into one number.
  std::uint64_t fingerprint(int top, int bottom) const {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (int y = std::max(top, 0); y < std::min(bottom, height); ++y)
      for (int x = 0; x < width; ++x) h = (h ^ at(x, y)) * 0x100000001b3ull;
    return h;
  }
  bool save(const std::string& name) const {
    if (pixels.empty()) return false;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y)
      std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride, &pixels[static_cast<std::size_t>(y) * width],
                  static_cast<std::size_t>(width) * 4);
    cairo_surface_mark_dirty(s);
    const bool ok = cairo_surface_write_to_png(s, (ui::testing::snapshotDir() / name).c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
  }
};

TEST(AppStageVideo, ALiveTurnsLoopingVideoMovesOnTheStageAndHoldsStillWhenPaused) {
  testing::Person ann;
  if (auto why = ann.open()) GTEST_SKIP() << *why;
  auto& loop = ann.app.loop;
  auto& host = ann.app.host;
  auto& x = ann.x;

  ASSERT_TRUE(ann.atLanding());
  auto& pointer = *ann.pointer;
  auto shown = [&] {
    runFor(loop, std::chrono::milliseconds(30));
    x.sync();
    Shown s;
    s.pixels = x.shownPixels(ann.sdl, s.width, s.height);
    return s;
  };

  ASSERT_TRUE(ann.signIn());
  host->deliverUrl("talvora://app/discover");
  ASSERT_TRUE(ann.waitFor("Harbour Lights"));
  ASSERT_TRUE(ann.click("Harbour Lights"));
  ASSERT_TRUE(ann.click("Start or continue"));
  ASSERT_TRUE(ann.waitFor("Describe your own action")) << "the player shows no input";

  ASSERT_TRUE(ann.typeInto("Describe your own action", "#media=video Look around"));
  ASSERT_TRUE(ann.click("Send"));
  // The answer's scene plays: the bar offers to pause it.
  std::optional<ui::Rect> pause;
  ASSERT_TRUE(runUntil(
      loop,
      [&] {
        pause = boundsOfDescription(host->composition().rootNode(), "Pause");
        return pause && boundsOfDescription(host->composition().rootNode(), "Look around", true);
      },
      std::chrono::seconds(20)));
  // The stage's upper half, under the header, above the caption and its shade; the clip's
  // beam sweeps across it.
  const auto back = ui::testing::boundsOfText(host->composition().rootNode(), "Back");
  ASSERT_TRUE(back.has_value());
  const int top = static_cast<int>(back->bottom) + 40;
  const int bottom = top + (static_cast<int>(pause->top) - top) / 2;
  ASSERT_GT(bottom - top, 100);
  // The beam's pixels (pale yellow over the night) in those rows: how many, and where.
  auto beam = [&](const Shown& s) {
    std::int64_t count = 0, xs = 0;
    for (int y = top; y < bottom; ++y)
      for (int px = 0; px < s.width; ++px) {
        const std::uint32_t c = s.at(px, y);
        const int r = static_cast<int>(c >> 16 & 0xff), g = static_cast<int>(c >> 8 & 0xff),
                  b = static_cast<int>(c & 0xff);
        if (r > 110 && g > 110 && r > b + 15) {
          ++count;
          xs += px;
        }
      }
    return std::pair<std::int64_t, std::int64_t>{count, count ? xs / count : -1};
  };

  // Playing: the beam moves from frame to frame.
  std::set<std::pair<std::int64_t, std::int64_t>> beams;
  std::set<std::uint64_t> frames;
  std::int64_t mostBeam = 0;
  for (int i = 0; i < 15; ++i) {
    runFor(loop, std::chrono::milliseconds(100));
    const Shown s = shown();
    ASSERT_FALSE(s.pixels.empty());
    const auto b = beam(s);
    if (b.first > mostBeam) {
      mostBeam = b.first;
      EXPECT_TRUE(s.save("app_stage_video_2_playing.png"));
    }
    beams.insert(b);
    frames.insert(s.fingerprint(top, bottom));
  }
  EXPECT_GT(mostBeam, 500) << "no beam of the clip on the stage";
  EXPECT_GE(beams.size(), 4u) << "the clip's beam does not move on the stage";
  EXPECT_GE(frames.size(), 4u);

  // Paused by the reader: the picture holds its frame.
  ASSERT_TRUE(pointer.clickAt(ui::testing::centreOf(*pause)));
  ASSERT_TRUE(runUntil(
      loop, [&] { return boundsOfDescription(host->composition().rootNode(), "Play").has_value(); },
      std::chrono::seconds(5)));
  runFor(loop, std::chrono::milliseconds(300));
  const Shown held = shown();
  EXPECT_TRUE(held.save("app_stage_video_3_paused.png"));
  const std::uint64_t kept = held.fingerprint(top, bottom);
  for (int i = 0; i < 8; ++i) {
    runFor(loop, std::chrono::milliseconds(100));
    EXPECT_EQ(shown().fingerprint(top, bottom), kept) << "the paused video moved on";
  }

  // Played again: it runs on from there.
  const auto play = boundsOfDescription(host->composition().rootNode(), "Play");
  ASSERT_TRUE(play.has_value());
  ASSERT_TRUE(pointer.clickAt(ui::testing::centreOf(*play)));
  std::set<std::uint64_t> after;
  for (int i = 0; i < 10; ++i) {
    runFor(loop, std::chrono::milliseconds(100));
    after.insert(shown().fingerprint(top, bottom));
  }
  after.erase(kept);
  EXPECT_GE(after.size(), 3u) << "the video did not run on after play";

  // The scene told to its end (the reader's input comes back): the video stands at the frame
  // it reached, as a resumed session's ended scene shows it.
  ASSERT_TRUE(ann.waitFor("Describe your own action")) << "the scene never ended";
  runFor(loop, std::chrono::milliseconds(300));
  const Shown ended = shown();
  EXPECT_TRUE(ended.save("app_stage_video_4_ended.png"));
  EXPECT_GT(beam(ended).first, 0) << "the ended scene shows no frame of the clip";
  const std::uint64_t last = ended.fingerprint(top, bottom);
  for (int i = 0; i < 8; ++i) {
    runFor(loop, std::chrono::milliseconds(100));
    EXPECT_EQ(shown().fingerprint(top, bottom), last) << "the ended scene's video moved on";
  }
  x.restoreKeyboard();
}

}  // namespace
}  // namespace talvora::ios
