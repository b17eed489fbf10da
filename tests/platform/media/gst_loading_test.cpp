// GStreamer is loaded when media first plays. This binary links the engine and nothing that
// calls GStreamer itself, as the apps do.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/platform/media/gst_devserver_fixture.hpp"

namespace talvora::platform::media {
namespace {

bool gstreamerLoaded() {
  void* handle = ::dlopen("libgstreamer-1.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
  if (handle) ::dlclose(handle);
  return handle != nullptr;
}

using GstLoading = testing::GstMediaDevServer;

TEST_F(GstLoading, NothingLoadsItBeforeAnItemThenALinePlaysToItsEnd) {
  ASSERT_FALSE(gstreamerLoaded());
  {
    auto engine = makeEngine(io.get_executor());
    auto player = engine->makeQueuePlayer();
    auto layer = engine->makePlayerLayer();
    layer->setPlayer(player);
    player->playImmediatelyAtRate(1.0f);
    pump([] { return false; }, std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(gstreamerLoaded());

  EXPECT_EQ(playLine(api.baseUrl() + "/media/voice/a.wav", std::nullopt), 1);
  EXPECT_TRUE(gstreamerLoaded());
}

TEST_F(GstLoading, WithoutItEveryItemFailsAsAPlaybackFailureAndEndsOnce) {
  const bool loadedBefore = gstreamerLoaded();
  const auto empty = std::filesystem::path(::testing::TempDir()) / "talvora-no-gstreamer";
  std::filesystem::create_directories(empty);
  EXPECT_EQ(playLine(api.baseUrl() + "/media/voice/a.wav", std::nullopt, empty.string()), 1);

  // A later engine and a later item fail alike; playing the failed item again ends it again.
  auto engine = makeEngine(io.get_executor(), empty.string());
  EXPECT_TRUE(endsAgainAfterAReplay(*engine, engine->makeItem(api.baseUrl() + "/media/voice/b.wav", std::nullopt)));

  // A video fails without a frame and without a crash.
  auto video = engine->makeQueuePlayer();
  auto layer = engine->makePlayerLayer();
  layer->setPlayer(video);
  auto looper = engine->makeLooper(video, engine->makeItem(api.baseUrl() + "/media/voice/c.wav", std::nullopt));
  video->playImmediatelyAtRate(1.0f);
  pump([] { return false; }, std::chrono::milliseconds(300));
  looper->disableLooping();
  video->removeAllItems();
  EXPECT_EQ(gstreamerLoaded(), loadedBefore);
}

}  // namespace
}  // namespace talvora::platform::media
