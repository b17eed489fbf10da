// The stage in a real window with each kind of media, checked by what the X server shows in
// the window (not a frame drawn again for the test): the scene video's frames following one
// another while it plays and its frame kept while paused, a drifting layer that never paints
// outside the stage, the turn's still and a character's portrait. The video is a VP8 clip in
// WebM made with GStreamer's own elements and served from a devserver on loopback.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <SDL.h>
#include <cairo.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "mobile/shared-ios/screens/stage/ios_story_playback_stage.hpp"
#include "mobile/shared-ios/theme/talvora_theme.hpp"
#include "platform/async/main_loop.hpp"
#include "platform/http/curl_engine.hpp"
#include "platform/http/http_client.hpp"
#include "platform/image/ui/async_image.hpp"
#include "platform/media/gst_media_engine.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/window/window_host.hpp"
#include "tests/mobile/shared-ios/screens/stage/harbour_scene.hpp"
#include "tests/platform/media/gst_test_clip.hpp"
#include "tests/platform/ui/keep_video_loaded.hpp"
#include "tests/platform/ui/window_test_support.hpp"
#include "tests/platform/ui/x11_input.hpp"
#include "tools/devserver/dev_server.hpp"

namespace talvora::shared::ios {
namespace {

namespace async = ::talvora::platform::async;
namespace media = ::talvora::platform::media;
using feature::session::SessionUiState;
using tools::devserver::DevReply;
using tools::devserver::DevRequest;
using ui::testing::runFor;
using ui::testing::runUntil;

constexpr std::uint32_t kMagenta = 0xff00ffu;
const std::string kMagentaUrl = "https://cdn.example/magenta.png";
const std::string kStillUrl = "https://cdn.example/still.png";
const std::string kPortraitUrl = "https://cdn.example/portrait.png";
constexpr std::uint32_t kStillLeft = 0xe07020u, kStillRight = 0x20a0a0u;
constexpr std::uint32_t kPortraitTop = 0xf0d040u, kPortraitBottom = 0x4040c0u;

// Ten frames of colour bars at ten a second, moving 12 pixels sideways at each frame.
std::string makeWebmClip() {
  return talvora::platform::media::testing::encodeClip(
      "videotestsrc num-buffers=10 pattern=smpte horizontal-speed=12 ! "
      "video/x-raw,width=160,height=90,framerate=10/1 ! vp8enc deadline=1 ! webmmux",
      ::testing::TempDir() + "/talvora-stage-clip.webm");
}

bool near(std::uint32_t a, std::uint32_t b, int tolerance = 24) {
  for (int shift : {16, 8, 0})
    if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > tolerance)
      return false;
  return true;
}

// What the window shows, as the X server has it.
struct Shown {
  std::vector<std::uint32_t> pixels;
  int width = 0, height = 0;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  // The pixels of the rows [top, bottom), folded into one number.
  std::uint64_t fingerprint(int top, int bottom) const {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (int y = top; y < bottom; ++y)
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

// The stage between a band above and one below it (where the player's header and its rows
// stand), with real media: the scene video from the devserver, pictures from the test.
struct MediaStageWindow {
  static constexpr float kBand = 60;  // dp, at density 1

  ui::testing::XInput x;
  tools::devserver::DevServer server;
  async::MainLoop loop;
  std::shared_ptr<media::GstMediaEngine> engine;
  testing::StagePictures pictures;
  std::unique_ptr<ui::WindowHost> host;
  ui::MutableState<SessionUiState> state;
  SDL_Window* window = nullptr;

  explicit MediaStageWindow(SessionUiState start) : state(ui::mutableStateOf(std::move(start))) {
    testing::addHarbourPictures(pictures);
    pictures.add(kMagentaUrl, testing::picture(64, 36, [](int, int) { return kMagenta; }));
    pictures.add(kStillUrl, testing::picture(64, 36, [](int px, int) { return px < 32 ? kStillLeft : kStillRight; }));
    // Its upper fifth and the rest: the stage crops the picture to its width, so both show.
    pictures.add(kPortraitUrl,
                 testing::picture(64, 36, [](int, int py) { return py < 8 ? kPortraitTop : kPortraitBottom; }));
  }
  ~MediaStageWindow() {
    host.reset();
    engine.reset();
    runFor(loop, std::chrono::milliseconds(50));
    ui::setResourceRoot({});
  }

  std::string videoUrl() const { return server.baseUrl() + "/media/scene/loop.webm"; }

  std::optional<std::string> open() {
    if (!x.ok()) return "no X display with the test extension";
    server.start();
    const std::string clip = makeWebmClip();
    if (clip.empty()) return "no VP8 encoder to make the clip with";
    server.routes().add("GET", "/media/scene/loop.webm",
                        [clip](DevRequest&) { return DevReply::text(200, "video/webm", clip); });
    auto http = std::make_shared<platform::http::HttpClient>(std::make_shared<platform::http::CurlEngine>(),
                                                             platform::http::HttpClientConfig{});
    engine = std::make_shared<media::GstMediaEngine>(
        loop.executor(), http, media::GstMediaEngineOptions{.apiBaseUrl = server.baseUrl(), .audioSink = "fakesink"});
    if (auto why = ui::testing::openHost(
            host, loop.executor(),
            {.title = "Talvora stage media", .width = ui::Dp(480), .height = ui::Dp(420), .density = 1}))
      return why;
    ui::setResourceRoot(resources::bundleDirectory());
    host->setContent([this] {
      ui::CompositionLocalProvider(
          {platform::image::LocalImageLoader.provides(pictures.loader), media::LocalMediaEngine.provides(engine),
           ui::LocalLocale.provides(ui::Locale{"en"})},
          [&] { TalvoraTheme(true, [&] { content(); }); });
    });
    window = ui::testing::newestWindow();
    if (!window) return "no window";
    x.focus(window);
    return std::nullopt;
  }

  // The stage's rows in window pixels: [top, bottom).
  int stageTop() const { return static_cast<int>(kBand); }
  int stageBottom() const { return static_cast<int>(host->sizePx().height - kBand); }

  Shown shown() {
    // A frame's time for what was asked to be drawn to reach the server.
    runFor(loop, std::chrono::milliseconds(30));
    x.sync();
    Shown s;
    s.pixels = x.shownPixels(window, s.width, s.height);
    return s;
  }
  void set(const std::function<void(SessionUiState&)>& change) {
    SessionUiState next = state.peek();
    change(next);
    state.setValue(next);
  }

 private:
  void content() {
    ui::Surface({.modifier = ui::Modifier().fillMaxSize()}, [&] {
      ui::Column(ui::Modifier().fillMaxSize(), [&] {
        ui::Box(ui::Modifier().fillMaxWidth().height(ui::Dp(kBand)));
        IosStoryPlaybackStage(
            state.value(), [] {}, [] {}, [] {}, [] {}, [](float) {}, [](feature::session::StoryPlaybackMode) {}, true,
            true, true, [] {}, [] {}, [] {}, [] {}, ui::Modifier().weight(1).fillMaxWidth());
        // No ground of its own: what the stage paints over it would show.
        ui::Box(ui::Modifier().fillMaxWidth().height(ui::Dp(kBand)));
      });
    });
  }
};

// A scene with no layers and no procedural drawing: only what the test names shows.
SessionUiState bareScene() {
  SessionUiState s = testing::playingState();
  s.lifecycle.sessionStatus = "active";
  return s;
}

// The video plays: its frames change on screen; paused, it keeps the frame it stood at; a
// scene paused from the start shows its first frame.
TEST(StageMediaWindow, TheSceneVideoPlaysOnScreenAndKeepsItsFrameWhilePaused) {
  SessionUiState start = bareScene();
  start.playback.playing = false;
  start.playback.paused = true;
  MediaStageWindow w(start);
  if (auto why = w.open()) GTEST_SKIP() << *why;
  // The rows of the picture above the caption's shade.
  const int top = w.stageTop(), bottom = w.stageTop() + (w.stageBottom() - w.stageTop()) / 3;
  ASSERT_TRUE(runUntil(w.loop, [&] { return w.host->framesDrawn() > 0; }));
  const std::uint64_t bare = w.shown().fingerprint(top, bottom);

  w.set([&](SessionUiState& s) { s.media.turnAudio.videoUrl = w.videoUrl(); });
  std::uint64_t first = bare;
  ASSERT_TRUE(runUntil(w.loop, [&] {
    first = w.shown().fingerprint(top, bottom);
    return first != bare;
  })) << "the paused video's first frame never reached the window";
  EXPECT_TRUE(w.shown().save("stage_video_paused_from_start_window.png"));
  runFor(w.loop, std::chrono::milliseconds(600));
  EXPECT_EQ(w.shown().fingerprint(top, bottom), first);

  w.set([](SessionUiState& s) {
    s.playback.paused = false;
    s.playback.playing = true;
  });
  std::set<std::uint64_t> seen;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < end) {
    runFor(w.loop, std::chrono::milliseconds(50));
    seen.insert(w.shown().fingerprint(top, bottom));
  }
  EXPECT_GE(seen.size(), 4u) << "the playing video's frames do not follow one another on screen";
  EXPECT_FALSE(seen.count(bare));
  EXPECT_TRUE(w.shown().save("stage_video_playing_window.png"));

  w.set([](SessionUiState& s) {
    s.playback.paused = true;
    s.playback.playing = false;
  });
  runFor(w.loop, std::chrono::milliseconds(300));
  const Shown paused = w.shown();
  const std::uint64_t kept = paused.fingerprint(top, bottom);
  EXPECT_NE(kept, bare);
  runFor(w.loop, std::chrono::milliseconds(800));
  EXPECT_EQ(w.shown().fingerprint(top, bottom), kept) << "the paused video moved on";
  EXPECT_TRUE(paused.save("stage_video_paused_window.png"));
}

// A layer pushed in past the stage's size and drifting as far as it goes: at every point of
// its motion nothing of it shows above or below the stage.
TEST(StageMediaWindow, ADriftingLayerNeverPaintsOutsideTheStage) {
  SessionUiState start = bareScene();
  feature::session::SceneLayer layer{.imageUrl = kMagentaUrl, .zIndex = 0};
  layer.scale = 1.5f;
  layer.motionMode = "drift";
  layer.motionAmount = 1;
  feature::session::CinematicScene scene;
  scene.layers = {layer};
  start.media.scene = scene;
  // A long cue, so the stage's clock runs through the drift's swing.
  start.playback.cues = std::vector<feature::session::StoryCue>{testing::cue("b1:0", "b1", 0, "Fog.", 20000)};
  start.playback.cueIndex = 0;
  start.playback.remainingMs = 20000;
  MediaStageWindow w(start);
  if (auto why = w.open()) GTEST_SKIP() << *why;
  const int stageTop = w.stageTop(), stageBottom = w.stageBottom();
  int inside = 0;
  for (std::int64_t ms = 0; ms <= 20000; ms += 2000) {
    SCOPED_TRACE(ms);
    w.set([&](SessionUiState& s) { s.playback.remainingMs = 20000 - ms; });
    ASSERT_TRUE(runUntil(w.loop, [&] {
      const Shown s = w.shown();
      return !s.pixels.empty() && near(s.at(s.width / 2, (stageTop + stageBottom) / 3), kMagenta);
    }));
    const Shown s = w.shown();
    int outside = 0;
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x)
        if (near(s.at(x, y), kMagenta, 40)) ++(y < stageTop || y >= stageBottom ? outside : inside);
    EXPECT_EQ(outside, 0);
    if (ms == 6000) {
      EXPECT_TRUE(s.save("stage_drifting_layer_window.png"));
    }
  }
  EXPECT_GT(inside, 0);
}

// The turn's still fills the stage; without one a character's portrait stands in for it.
TEST(StageMediaWindow, TheStillAndThePortraitShowOnTheStage) {
  struct Case {
    const char* name;
    bool still;
    std::uint32_t upperLeft, lowerRight;  // the picture's colours where the stage crops it
  };
  for (const Case c :
       {Case{"still", true, kStillLeft, kStillRight}, Case{"portrait", false, kPortraitTop, kPortraitBottom}}) {
    SCOPED_TRACE(c.name);
    SessionUiState start = bareScene();
    start.playback.playing = false;
    start.playback.paused = true;
    feature::session::CinematicScene scene;
    feature::session::ScenePortrait portrait;
    portrait.speakerId = "mara";
    portrait.name = "Mara";
    portrait.imageUrl = kPortraitUrl;
    scene.portraits = {portrait};
    start.media.scene = scene;
    if (c.still) start.media.turnAudio.sceneImageUrl = kStillUrl;
    MediaStageWindow w(start);
    if (auto why = w.open()) GTEST_SKIP() << *why;
    const int top = w.stageTop(), bottom = w.stageBottom();
    const auto width = static_cast<int>(w.host->sizePx().width);
    // Points above the caption's shade: near the upper left and right of the stage for the
    // still's halves, near the top and a little lower for the portrait's.
    const int px1 = c.still ? width / 5 : width / 2, py1 = top + (bottom - top) / 10;
    const int px2 = c.still ? width * 4 / 5 : width / 2, py2 = c.still ? py1 : top + (bottom - top) * 3 / 10;
    ASSERT_TRUE(runUntil(w.loop,
                         [&] {
                           const Shown s = w.shown();
                           return !s.pixels.empty() && near(s.at(px1, py1), c.upperLeft);
                         }))
        << std::hex << w.shown().at(px1, py1);
    const Shown s = w.shown();
    EXPECT_TRUE(near(s.at(px2, py2), c.lowerRight)) << std::hex << s.at(px2, py2);
    EXPECT_TRUE(s.save(std::string("stage_") + c.name + "_window.png"));
  }
}

}  // namespace
}  // namespace talvora::shared::ios
