// The narration voice of the player over the recording media engine: the login goes only
// to the API's origin, once per line; a line that changes while its authorization is asked
// plays nothing; a failing authorization leaves the line silent and the player running.

#include <gtest/gtest.h>

#include "platform/media/testing/recording_media_engine.hpp"
#include "player_fixture.hpp"

namespace talvora::shared::ios {
namespace {

using core::model::VoicePlaybackLine;
using platform::media::testing::RecordingMediaEngine;
using testing::FakeSessionTransport;
using testing::PlayerHarness;
using testing::playingFrom;
using testing::sceneOfBlocks;
using testing::seed;
using testing::serveScene;

constexpr const char* kShort = "The gate creaks.";

class PlayerVoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = std::make_shared<RecordingMediaEngine>(h.test.executor());
    h.media = engine;
    h.session.prepare = [](FakeSessionTransport& t) { serveScene(t, {kShort, kShort}); };
  }
  // Plays the two-block scene with these narration lines.
  void play(std::vector<VoicePlaybackLine> lines) {
    h.show();
    auto s = playingFrom(h.state(), sceneOfBlocks({kShort, kShort}));
    s.media.turnAudio.voiceLines = std::move(lines);
    seed(h.controller(), s);
    h.test.waitForIdle();
  }
  std::vector<std::string> items() {
    std::vector<std::string> out;
    for (const auto& c : engine->calls())
      if (c.rfind("item", 0) == 0) out.push_back(c);
    return out;
  }

  PlayerHarness h;
  std::shared_ptr<RecordingMediaEngine> engine;
};

TEST_F(PlayerVoiceTest, TheLoginGoesOnlyToTheApiOriginOncePerLine) {
  play({VoicePlaybackLine("https://api.example/media/voice/b1.wav", "r1", "", "b1"),
        VoicePlaybackLine("https://cdn.elsewhere.example/b2.wav", "r2", "", "b2")});
  EXPECT_EQ(
      items(),
      (std::vector<std::string>{"item1 https://api.example/media/voice/b1.wav Authorization=\"Bearer token-1\""}));
  EXPECT_EQ(h.session.voiceAuthorizationCalls, 1);
  // A pause and a resume of the story keep the line: no new request.
  h.controller().pauseStoryPlayback();
  h.test.waitForIdle();
  h.controller().resumeStoryPlayback();
  h.test.waitForIdle();
  EXPECT_EQ(h.session.voiceAuthorizationCalls, 1);
  // The next block's line is elsewhere: no login asked, none sent.
  h.controller().skipStoryScene();
  seed(h.controller(), [&] {
    auto s = h.state();
    s.playback.cueIndex = static_cast<std::int32_t>(s.playback.cues.size()) - 1;
    s.playback.completed = false;
    s.playback.playing = true;
    s.playback.paused = false;
    return s;
  }());
  h.test.waitForIdle();
  ASSERT_EQ(items().size(), 2u);
  EXPECT_EQ(items().back(), "item2 https://cdn.elsewhere.example/b2.wav options=nil");
  EXPECT_EQ(h.session.voiceAuthorizationCalls, 1);
  EXPECT_TRUE(h.test.failures().empty()) << h.test.failureMessages();
}

TEST_F(PlayerVoiceTest, ALineThatChangesWhileItsLoginIsAskedPlaysNothing) {
  h.session.voiceAuthorization = []() -> platform::async::Task<std::optional<std::string>> {
    co_await platform::async::delayMillis(100);
    co_return "Bearer slow";
  };
  const VoicePlaybackLine first("https://api.example/media/voice/b1.wav", "r1", "", "b1");
  play({first});
  h.test.advanceTimeBy(50);
  // The same block gets another recording mid-request.
  auto s = h.state();
  s.media.turnAudio.voiceLines = {VoicePlaybackLine("https://api.example/media/voice/b1-take2.wav", "r9", "", "b1")};
  seed(h.controller(), s);
  h.test.advanceTimeBy(200);
  EXPECT_EQ(
      items(),
      (std::vector<std::string>{"item1 https://api.example/media/voice/b1-take2.wav Authorization=\"Bearer slow\""}));
  EXPECT_EQ(h.session.voiceAuthorizationCalls, 2);
}

TEST_F(PlayerVoiceTest, AFailingLoginLeavesTheLineSilentAndThePlayerRunning) {
  h.session.voiceAuthorization = []() -> platform::async::Task<std::optional<std::string>> {
    throw std::runtime_error("refresh refused");
    co_return std::nullopt;
  };
  play({VoicePlaybackLine("https://api.example/media/voice/b1.wav", "r1", "", "b1")});
  h.test.advanceTimeBy(100);
  EXPECT_TRUE(items().empty());
  EXPECT_TRUE(h.test.failures().empty()) << h.test.failureMessages();
  const auto before = h.state().playback.remainingMs;
  h.test.advanceTimeBy(100);
  EXPECT_LT(h.state().playback.remainingMs, before);
}

}  // namespace
}  // namespace talvora::shared::ios
