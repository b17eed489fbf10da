/*
 * Renders PlatformStoryVideo from an Inputs value and checks the exact, ordered calls that reach a
 * recording media engine. A test starts with one Inputs, changes it through update and drains the
 * log with take, so an expectation covers only the calls since the previous take. The numbers in
 * names such as queuePlayer2 count the objects made so far, which is how reuse is told apart from
 * replacement.
 */
#include "platform/media/story_video.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/media/testing/recording_media_engine.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/runtime/state.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "tests/platform/media/media_call_fixture.hpp"

namespace talvora::platform::media {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RecordingMediaEngine;
using ui::testing::UiTest;

struct Inputs {
  std::optional<std::string> url;
  bool playing = true;
  // Not passed to PlatformStoryVideo, so changing it makes the Inputs unequal while the arguments
  // stay the same.
  int other = 0;
  bool shown = true;
  bool operator==(const Inputs&) const = default;
};

class StoryVideoTest : public testing::MediaCallFixture<Inputs> {
 protected:
  void start(Inputs first) {
    MediaCallFixture::start(std::move(first), [](const Inputs& in) {
      PlatformStoryVideo(in.url, in.playing, ui::Modifier().fillMaxSize());
    });
  }
};

TEST_F(StoryVideoTest, MakesLoopingSilentPlaybackAndViewOnceThenSwapsPlayersInTheSameView) {
  start({.url = "https://cdn.example/a.mp4"});
  EXPECT_THAT(engine->take(),
              ElementsAre("item1 https://cdn.example/a.mp4 options=nil", "queuePlayer1", "queuePlayer1 setVolume 0",
                          "looper1 queuePlayer1 item1", "layer1", "layer1 setPlayer queuePlayer1",
                          "layer1 setPlayer queuePlayer1", "queuePlayer1 playImmediatelyAtRate 1"));
  update([](Inputs& in) { in.other = 1; });
  EXPECT_THAT(engine->take(), IsEmpty());

  update([](Inputs& in) { in.playing = false; });
  update([](Inputs& in) { in.playing = true; });
  EXPECT_THAT(engine->take(), ElementsAre("queuePlayer1 setRate 0", "queuePlayer1 playImmediatelyAtRate 1"));

  // The new player is on layer1 before the old looper is disabled and the old player stopped and
  // emptied, so the layer is never set to nil during a swap.
  update([](Inputs& in) { in.url = "https://cdn.example/b.mp4"; });
  EXPECT_THAT(
      engine->take(),
      ElementsAre("item2 https://cdn.example/b.mp4 options=nil", "queuePlayer2", "queuePlayer2 setVolume 0",
                  "looper2 queuePlayer2 item2", "layer1 setPlayer queuePlayer2", "looper1 disableLooping",
                  "queuePlayer1 setRate 0", "queuePlayer1 removeAllItems", "queuePlayer2 playImmediatelyAtRate 1"));

  // On leaving, the layer lets go of the player first; only then is looping disabled and the queue
  // stopped and emptied.
  update([](Inputs& in) { in.shown = false; });
  EXPECT_THAT(engine->take(), ElementsAre("layer1 setPlayer nil", "looper2 disableLooping", "queuePlayer2 setRate 0",
                                          "queuePlayer2 removeAllItems"));
}

TEST_F(StoryVideoTest, NoBlankOrRefusedUrlHostsNothing) {
  start({.url = std::nullopt});
  for (const char* url : {"", "   ", "file:///tmp/v.mp4", "ht tp://x"}) {
    update([url](Inputs& in) { in.url = url; });
  }
  t.render();
  EXPECT_THAT(engine->take(), IsEmpty());

  // This accepted URL gets looper1 and queuePlayer1, so the refused ones before it used up no
  // numbers.
  update([](Inputs& in) { in.url = "http://127.0.0.1:1/v.avi"; });
  engine->take();
  update([](Inputs& in) { in.url = " "; });
  EXPECT_THAT(engine->take(), ElementsAre("layer1 setPlayer nil", "looper1 disableLooping", "queuePlayer1 setRate 0",
                                          "queuePlayer1 removeAllItems"));
}

TEST_F(StoryVideoTest, LayerDrawsIntoTheHostBoxAndFollowsAResize) {
  start({.url = "https://cdn.example/a.mp4"});
  engine->take();
  t.render();
  t.resize(ui::Dp(200), ui::Dp(100));
  t.render();
  const auto calls = engine->take();
  // One draw for each of the two sizes; the texts must differ, or the resize did not reach the
  // layer.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[0], calls[1]);
  EXPECT_EQ(calls[1].rfind("layer1 draw ", 0), 0u);
}

}  // namespace
}  // namespace talvora::platform::media
