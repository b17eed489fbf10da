/*
 * Renders PlatformStoryVoice from an Inputs value and compares the ordered log of engine calls and
 * callback notes with the expected one. The callbacks write into the same log as the engine, so
 * the order of a report relative to play, pause and observer calls is checked too. Tests drain the
 * log with take between steps, and the numbers in player2 or addObserver3 show whether an object
 * was kept or made anew. Cases that need a fresh engine build their own UiTest instead of using
 * the fixture.
 */
#include "platform/media/story_voice.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/media/testing/recording_media_engine.hpp"
#include "platform/ui/runtime/state.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "tests/platform/media/media_call_fixture.hpp"

namespace talvora::platform::media {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RecordingMediaEngine;
using ui::testing::UiTest;

struct Line {
  std::string url, requestId, cacheHint, blockId;
  bool operator==(const Line&) const = default;
};

struct Inputs {
  std::optional<Line> line;
  std::optional<std::string> authorization;
  bool playing = true;
  float rate = 1.0f;
  float volume = 1.0f;
  std::optional<StoryVoiceReplayRequest> replay;
  // Not an argument of its own: it only changes which callbacks are passed, so a test can replace
  // them and nothing else.
  int callbackVersion = 0;
  bool shown = true;
  bool operator==(const Inputs&) const = default;
};

// Request id and cache hint are fixed, so two lines from here differ in URL and block only.
Line line(std::string url, std::string block) { return {std::move(url), "r", "c", std::move(block)}; }

class StoryVoiceTest : public testing::MediaCallFixture<Inputs> {
 protected:
  void start(Inputs first) {
    MediaCallFixture::start(std::move(first), [this](const Inputs& in) {
      auto e = engine;
      // Copied into the callbacks, which can run after this render is over; the "v0" in a note
      // then tells which render's callback was used.
      const int v = in.callbackVersion;
      PlatformStoryVoice(
          in.line, in.authorization, in.playing, in.rate, in.volume, in.replay,
          [e, v](std::int64_t id) { e->note("onReplayHandled " + std::to_string(id) + " v" + std::to_string(v)); },
          [e, v](const std::string& b) { e->note("onStarted " + b + " v" + std::to_string(v)); },
          [e, v](const std::string& b) { e->note("onEnded " + b + " v" + std::to_string(v)); });
    });
  }
};

TEST_F(StoryVoiceTest, FirstLinePlaysThenIdenticalUpdatesAndNewCallbacksCallNothing) {
  start({.line = line("https://api.example/v/1.mp3", "b1"), .authorization = "Bearer t", .volume = 0.5f});
  // Observer before play, and the start report right after play; the volume comes last.
  EXPECT_THAT(engine->take(), ElementsAre("item1 https://api.example/v/1.mp3 Authorization=\"Bearer t\"",
                                          "player1 item1", "addObserver1 item1", "player1 playImmediatelyAtRate 1",
                                          "onStarted b1 v0", "player1 setVolume 0.5"));
  update([](Inputs&) {});
  update([](Inputs& in) { in.callbackVersion = 1; });
  EXPECT_THAT(engine->take(), IsEmpty());

  // The end report keeps the callback of its registration.
  engine->finish("item1");
  // The end report need not arrive inside finish, so pending work runs before the log is read.
  t.waitForIdle();
  EXPECT_THAT(engine->take(), ElementsAre("onEnded b1 v0"));
}

TEST_F(StoryVoiceTest, AuthorizationOptionsAndVolumeClamp) {
  struct Case {
    std::optional<std::string> authorization;
    float volume;
    std::string item, volumeCall;
  };
  // Volumes are clamped to 0..1: 1.7 becomes 1 and -0.2 becomes 0. A missing authorization gives
  // no options, while an empty one is still passed on as a header with an empty value.
  for (const Case& c : {Case{std::nullopt, 1.7f, "item1 http://h/a options=nil", "player1 setVolume 1"},
                        Case{"", -0.2f, "item1 http://h/a Authorization=\"\"", "player1 setVolume 0"}}) {
    // A UiTest and engine for each case, so the numbering starts at 1 again and both cases can
    // expect item1 and player1.
    UiTest local;
    auto e = std::make_shared<RecordingMediaEngine>(local.executor());
    local.setContent([&] {
      ui::CompositionLocalProvider({LocalMediaEngine.provides(e)}, [&] {
        PlatformStoryVoice(std::optional(line("http://h/a", "b")), c.authorization, false, 1.0f, c.volume, std::nullopt,
                           {}, {}, {});
      });
    });
    local.waitForIdle();
    // Not playing still sets the line up completely, but ends in setRate 0 instead of a play call.
    EXPECT_THAT(e->take(),
                ElementsAre(c.item, "player1 item1", "addObserver1 item1", "player1 setRate 0", c.volumeCall));
  }
}

TEST_F(StoryVoiceTest, SameUrlNewBlockKeepsPlayerAndResumesUnderTheNewBlock) {
  start({.line = line("https://h/a", "b1")});
  engine->take();
  // The URL is the same, so item1 and player1 stay and only the observer is replaced. It has to
  // be, because an observer reports the block it was registered for.
  update([](Inputs& in) { in.line = line("https://h/a", "b2"); });
  EXPECT_THAT(engine->take(), ElementsAre("player1 setRate 0", "removeObserver1", "addObserver2 item1",
                                          "player1 playImmediatelyAtRate 1", "onStarted b2 v0"));
  // A single report, for b2: the observer registered for b1 no longer hears the item end.
  engine->finish("item1");
  t.waitForIdle();
  EXPECT_THAT(engine->take(), ElementsAre("onEnded b2 v0"));
}

TEST_F(StoryVoiceTest, NewUrlMakesNewItemAndPlayerAfterTheOldOneIsCleanedUp) {
  start({.line = line("https://h/a", "b1"), .authorization = "x"});
  engine->take();
  update([](Inputs& in) { in.line = line("https://h/b", "b2"); });
  // The new item and player are made first, then player1 is paused and its observer removed, and
  // only then is player2 observed and started. The volume is sent again because it belongs to the
  // player, and player2 has not had it yet.
  EXPECT_THAT(engine->take(), ElementsAre("item2 https://h/b Authorization=\"x\"", "player2 item2", "player1 setRate 0",
                                          "removeObserver1", "addObserver2 item2", "player2 playImmediatelyAtRate 1",
                                          "onStarted b2 v0", "player2 setVolume 1"));
  // A new authorization alone is a new item too.
  update([](Inputs& in) { in.authorization = "y"; });
  EXPECT_THAT(engine->take(), ElementsAre("item3 https://h/b Authorization=\"y\"", "player3 item3", "player2 setRate 0",
                                          "removeObserver2", "addObserver3 item3", "player3 playImmediatelyAtRate 1",
                                          "onStarted b2 v0", "player3 setVolume 1"));
}

TEST_F(StoryVoiceTest, PlayingRateAndLeaving) {
  start({.line = line("https://h/a", "b1")});
  engine->take();
  update([](Inputs& in) { in.playing = false; });
  update([](Inputs& in) { in.playing = true; });
  update([](Inputs& in) { in.rate = 1.5f; });
  // Resuming and changing the rate both go through a new play call, and each of them reports
  // onStarted again for the same block.
  EXPECT_THAT(engine->take(), ElementsAre("player1 setRate 0", "player1 playImmediatelyAtRate 1", "onStarted b1 v0",
                                          "player1 playImmediatelyAtRate 1.5", "onStarted b1 v0"));
  update([](Inputs& in) { in.line.reset(); });
  EXPECT_THAT(engine->take(), ElementsAre("player1 setRate 0", "removeObserver1"));
  // The URL is the one played before, yet player2 appears in the next expectation: a line that
  // went away does not leave its player behind for reuse.
  update([](Inputs& in) { in.line = line("https://h/a", "b3"); });
  engine->take();
  update([](Inputs& in) { in.shown = false; });
  EXPECT_THAT(engine->take(), ElementsAre("player2 setRate 0", "removeObserver2"));
}

TEST_F(StoryVoiceTest, ReplayWaitsForItsBlockAndRunsEvenWhilePaused) {
  start({.line = line("https://h/a", "b1"), .playing = false});
  engine->take();
  // The request names b2 while b1 is the current line, so it stays pending without any call or
  // report.
  update([](Inputs& in) { in.replay = StoryVoiceReplayRequest{7, "b2"}; });
  EXPECT_THAT(engine->take(), IsEmpty());
  update([](Inputs& in) { in.line = line("https://h/a", "b2"); });
  // The block change first settles as paused (setRate 0), then the waiting replay seeks to the
  // start and plays although playing is false. Request 7 is reported as handled last, after
  // onStarted.
  EXPECT_THAT(engine->take(), ElementsAre("player1 setRate 0", "removeObserver1", "addObserver2 item1",
                                          "player1 setRate 0", "player1 seekToZero", "player1 playImmediatelyAtRate 1",
                                          "onStarted b2 v0", "onReplayHandled 7 v0"));
}

TEST_F(StoryVoiceTest, RefusedUrlsMakeNothingAndEndTheirLineOnce) {
  // Refused are the file and data schemes, text that is no URL, a URL with user info, and an empty
  // string.
  for (const char* url : {"file:///etc/passwd", "not a url", "data:audio/wav;base64,AAAA", "http://user@h/a", ""}) {
    SCOPED_TRACE(url);
    UiTest local;
    auto e = std::make_shared<RecordingMediaEngine>(local.executor());
    // Read while the content is composed, so setValue makes it render again with the new value.
    auto playing = ui::mutableStateOf(true);
    local.setContent([&] {
      ui::CompositionLocalProvider({LocalMediaEngine.provides(e)}, [&] {
        PlatformStoryVoice(
            std::optional(line(url, "b")), std::optional<std::string>("t"), playing.value(), 1.0f, 1.0f, std::nullopt,
            {}, [e](const std::string& b) { e->note("onStarted " + b); },
            [e](const std::string& b) { e->note("onEnded " + b); });
      });
    });
    local.waitForIdle();
    playing.setValue(false);
    local.waitForIdle();
    playing.setValue(true);
    local.waitForIdle();
    // Pausing and resuming must not repeat the report. The log also holds no item, player or
    // onStarted, so the line ends without ever having started.
    EXPECT_THAT(e->take(), ElementsAre("onEnded b"));
  }
}

TEST(StoryVoiceReplayRequest, TextForm) {
  EXPECT_EQ(toString(StoryVoiceReplayRequest{3, "b"}), "StoryVoiceReplayRequest(id=3, blockId=b)");
}

}  // namespace
}  // namespace talvora::platform::media
