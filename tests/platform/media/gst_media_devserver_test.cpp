// The GStreamer engine against the devserver: real HTTP, real decoding, sound to a fake sink.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "platform/media/story_video.hpp"
#include "platform/media/story_voice.hpp"
#include "platform/ui/runtime/state.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "tests/platform/media/gst_devserver_fixture.hpp"
#include "tests/platform/media/gst_test_clip.hpp"
#include "tools/devserver/dev_server.hpp"
#include "tools/devserver/routes.hpp"

namespace talvora::platform::media {
namespace {

using tools::devserver::DevReply;
using tools::devserver::DevRequest;
using tools::devserver::DevServer;
using GstMediaDevServer = testing::GstMediaDevServer;

// A short MJPEG clip in AVI from the test sources: colour bars, 64x48, 6 frames at ten a
// second; with a speed, the bars move that many pixels sideways at each frame.
std::string makeVideoClip(int speed = 0) {
  return testing::encodeClip("videotestsrc num-buffers=6 pattern=smpte horizontal-speed=" + std::to_string(speed) +
                                 " ! video/x-raw,width=64,height=48,framerate=10/1 ! jpegenc ! avimux",
                             ::testing::TempDir() + "/talvora-scene-clip-" + std::to_string(speed) + ".avi");
}

TEST_F(GstMediaDevServer, VoiceLinePlaysToItsEndOnceWithAuthorizationOnlyForTheApiOrigin) {
  const std::string origin = api.baseUrl();
  EXPECT_EQ(playLines({{origin + "/media/voice/a.wav", "Bearer t"},
                       {foreign.baseUrl() + "/media/voice/b.wav", "Bearer t"},
                       {origin + "/media/moved/c.wav", "Bearer t"},
                       {origin + "/media/netpath/c.wav", "Bearer t"},
                       {origin + "/media/voice/d.wav", std::nullopt},
                       {origin + "/media/voice/e.wav", ""}}),
            std::vector<int>(6, 1));
  EXPECT_EQ(authorizationSeenFor(api, "/media/voice/a.wav"), "Bearer t");
  EXPECT_EQ(authorizationSeenFor(foreign, "/media/voice/b.wav"), "<none>");

  // Followed by us: the credential stays behind at the origin change.
  EXPECT_EQ(authorizationSeenFor(api, "/media/moved/c.wav"), "Bearer t");
  EXPECT_EQ(authorizationSeenFor(foreign, "/media/voice/moved.wav"), "<none>");
  EXPECT_EQ(authorizationSeenFor(foreign, "/media/voice/netpath.wav"), "<none>");

  // None is no header; an empty value is sent empty.
  EXPECT_EQ(authorizationSeenFor(api, "/media/voice/d.wav"), "<none>");
  EXPECT_EQ(authorizationSeenFor(api, "/media/voice/e.wav"), "");
}

TEST_F(GstMediaDevServer, FailedLinesEndOnce) {
  EXPECT_EQ(playLines({{api.baseUrl() + "/media/missing/a.wav", "t"},
                       {api.baseUrl() + "/media/garbage/a.wav", "t"},
                       {"http://127.0.0.1:1/nothing-listens.wav", "t"}}),
            std::vector<int>(3, 1));
}

TEST_F(GstMediaDevServer, ReplayAfterTheEndPlaysAgainAndEndsAgain) {
  auto engine = makeEngine(io.get_executor());
  EXPECT_TRUE(
      endsAgainAfterAReplay(*engine, engine->makeItem(api.baseUrl() + "/media/voice/r.wav", std::nullopt), 1.5f));
}

// Runs the harness's loop on the real clock until done() or the limit.
template <class Pred>
bool waitFor(ui::testing::UiTest& t, Pred done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) {
    t.waitForIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

TEST_F(GstMediaDevServer, StoryVoiceReportsStartAndEndOnceAndAFileLineOpensNothing) {
  struct Line {
    std::string url, blockId;
  };
  ui::testing::UiTest t;
  auto engine = makeEngine(t.executor());
  auto line = ui::mutableStateOf(std::string(api.baseUrl() + "/media/voice/ui.wav"));
  std::vector<std::string> reports;
  t.setContent([&] {
    ui::CompositionLocalProvider({LocalMediaEngine.provides(engine)}, [&] {
      const std::string url = line.value();
      PlatformStoryVoice(
          std::optional(Line{url, url}), std::optional<std::string>("Bearer t"), true, 1.0f, 1.0f, std::nullopt, {},
          [&](const std::string&) { reports.push_back("started"); },
          [&](const std::string&) { reports.push_back("ended"); });
    });
  });
  ASSERT_TRUE(waitFor(t, [&] { return reports.size() >= 2; }));
  waitFor(
      t, [] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(reports, (std::vector<std::string>{"started", "ended"}));
  EXPECT_EQ(authorizationSeenFor(api, "/media/voice/ui.wav"), "Bearer t");

  const std::string secret = ::testing::TempDir() + "/talvora-not-for-the-player.wav";
  std::ofstream(secret, std::ios::binary) << tools::devserver::makeVoiceClip(100);
  const auto requestsBefore = api.captured().size();
  reports.clear();
  line.setValue("file://" + secret);
  ASSERT_TRUE(waitFor(t, [&] { return !reports.empty(); }));
  waitFor(
      t, [] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(reports, std::vector<std::string>{"ended"});  // nothing started, nothing opened
  EXPECT_EQ(api.captured().size(), requestsBefore);
}

TEST(GstMediaVideo, LoopingClipRendersIntoTheHostedViewAndFollowsAResize) {
  DevServer server;
  server.start();
  const std::string clip = makeVideoClip();
  ASSERT_FALSE(clip.empty());
  server.routes().add("GET", "/media/scene/loop.avi",
                      [clip](DevRequest&) { return DevReply::text(200, "video/x-msvideo", clip); });
  auto http = std::make_shared<http::HttpClient>(std::make_shared<http::CurlEngine>(), http::HttpClientConfig{});

  ui::testing::UiTest t({.width = ui::Dp(120), .height = ui::Dp(60), .density = 1});
  auto engine = std::make_shared<GstMediaEngine>(
      t.executor(), http, GstMediaEngineOptions{.apiBaseUrl = server.baseUrl(), .audioSink = "fakesink sync=true"});
  const std::string url = server.baseUrl() + "/media/scene/loop.avi";
  t.setContent([&] {
    ui::CompositionLocalProvider({LocalMediaEngine.provides(engine)},
                                 [&] { PlatformStoryVideo(url, true, ui::Modifier().fillMaxSize()); });
  });
  // Onto a kept surface, as a window draws: only what the damage record says changed is
  // repainted, so each new frame must be recorded as a change.
  const auto background = t.renderDamaged().pixel(60, 30);
  auto covered = [&](int w, int h) {
    const auto frame = t.renderDamaged();
    for (auto [x, y] : {std::pair{1, 1}, std::pair{w - 2, h - 2}, std::pair{w / 2, h / 2}}) {
      if (frame.pixel(x, y) == background) return false;
    }
    return true;
  };
  ASSERT_TRUE(waitFor(t, [&] { return covered(120, 60); }));
  t.saveSnapshot("scene-video");
  // Six frames at ten a second: still showing well past the clip's length.
  const int before = static_cast<int>(server.captured().size());
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  t.waitForIdle();
  EXPECT_EQ(static_cast<int>(server.captured().size()), before);  // looped from memory
  t.resize(ui::Dp(60), ui::Dp(120));
  EXPECT_TRUE(waitFor(t, [&] { return covered(60, 120); }));
  t.saveSnapshot("scene-video-resized");
}

// Every pixel of a frame, folded into one number.
std::uint64_t fingerprint(const ui::ImageBitmap& frame) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x) h = (h ^ frame.pixel(x, y)) * 0x100000001b3ull;
  return h;
}

// Onto a kept surface as a window draws: a playing clip's frames follow one another on
// screen; a clip that is paused from the start shows its first frame, and keeps it.
TEST(GstMediaVideo, APlayingClipChangesOnScreenAndAPausedOneKeepsItsFrame) {
  DevServer server;
  server.start();
  const std::string clip = makeVideoClip(6);
  ASSERT_FALSE(clip.empty());
  server.routes().add("GET", "/media/scene/moving.avi",
                      [clip](DevRequest&) { return DevReply::text(200, "video/x-msvideo", clip); });
  auto http = std::make_shared<http::HttpClient>(std::make_shared<http::CurlEngine>(), http::HttpClientConfig{});
  for (const bool playing : {true, false}) {
    SCOPED_TRACE(playing ? "playing" : "paused");
    ui::testing::UiTest t({.width = ui::Dp(120), .height = ui::Dp(60), .density = 1});
    auto engine = std::make_shared<GstMediaEngine>(
        t.executor(), http, GstMediaEngineOptions{.apiBaseUrl = server.baseUrl(), .audioSink = "fakesink sync=true"});
    const std::string url = server.baseUrl() + "/media/scene/moving.avi";
    t.setContent([&] {
      ui::CompositionLocalProvider({LocalMediaEngine.provides(engine)},
                                   [&] { PlatformStoryVideo(url, playing, ui::Modifier().fillMaxSize()); });
    });
    const std::uint64_t empty = fingerprint(t.renderDamaged());
    ASSERT_TRUE(waitFor(t, [&] { return fingerprint(t.renderDamaged()) != empty; }));
    t.saveSnapshot(playing ? "scene-video-playing" : "scene-video-paused");
    // Over the clip's length and more: a playing clip is seen at several frames.
    std::set<std::uint64_t> seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(900);
    while (std::chrono::steady_clock::now() < end) {
      waitFor(
          t, [] { return false; }, std::chrono::milliseconds(40));
      seen.insert(fingerprint(t.renderDamaged()));
    }
    EXPECT_FALSE(seen.count(empty));
    if (playing) {
      EXPECT_GE(seen.size(), 3u);
    } else {
      EXPECT_EQ(seen.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace talvora::platform::media
