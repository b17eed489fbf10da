/*
 * Checks the controller's immediate operations, analytics calls and voice authorization against
 * the state it publishes and the calls the fake transport records. The state tests put a busy
 * session in through the probe, run an operation and compare the whole state with one built beside
 * it, so a change to an unrelated part shows too. The asynchronous tests run small coroutines on
 * the harness's virtual-time loop and look at what was recorded, returned or thrown. Tests and
 * table rows use a Harness of their own, because keys, recorded calls and the authorization
 * counter run on within one.
 */
#include "feature/session/engine/session_player_controller.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/network/api_exception.hpp"
#include "feature/session/playback/story_playback_reducer.hpp"
#include "platform/async/cancellation.hpp"
#include "platform/async/job.hpp"
#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/async/time.hpp"
#include "tests/feature/session/engine_fixture.hpp"
#include "tests/feature/session/fake_session_transport.hpp"

namespace talvora::feature::session {

namespace {

using Probe = SessionPlayerControllerProbe;
using Action = StoryPlaybackAction;
using platform::async::Task;
using testing::FakeSessionTransport;

// Members are initialised in the order they are declared, so the transport has to stand before the
// controller that is built from it. The authorization supplier captures the harness by pointer, so
// a harness must stay where it was created.
struct Harness {
  std::shared_ptr<FakeSessionTransport> transport = std::make_shared<FakeSessionTransport>();
  int suppliedAuthorizations = 0;
  SessionPlayerController controller{"sess-1", transport, nullptr, "https://media.example",
                                     [this]() -> Task<std::optional<std::string>> {
                                       // The count goes up before the check, so the first two
                                       // requests give "Bearer t1" and "Bearer t2", and the third
                                       // throws.
                                       ++suppliedAuthorizations;
                                       if (suppliedAuthorizations > 2) throw std::runtime_error("keychain locked");
                                       co_return "Bearer t" + std::to_string(suppliedAuthorizations);
                                     }};
  platform::async::testing::VirtualTimeLoop loop;

  SessionUiState state() const { return controller.state().value(); }
};

// The block ids "b1" and "b2" are the ones the audio cases name, and there is enough text for two
// steps forward and one back.
StorySceneDto twoBlockScene() {
  StorySceneDto scene;
  scene.blocks = {{"b1", "narration", "One two three. Four five six.", std::nullopt, std::nullopt, std::nullopt},
                  {"b2", "narration", "Seven eight nine.", std::nullopt, std::nullopt, std::nullopt}};
  return scene;
}

// A session in the middle of its scene, with every dismissable part showing.
SessionUiState busyState() {
  SessionUiState s;
  s.lifecycle.loading = false;
  s.lifecycle.sessionStatus = "active";
  s.lifecycle.error = AppError::Api{"SESSION_PAUSED", "Paused", 409, std::nullopt};
  s.lifecycle.loadError = AppError::Network{};
  s.lifecycle.loadFailed = true;
  s.transcript.recap = "Last time, the lamp went out.";
  s.transcript.offlineCatchup = core::model::OfflineEventsDto{.total = 2};
  s.progression.showReferralHint = true;
  // The playback is loaded through the reducer as a fresh scene, not filled in by hand. It
  // therefore has time left to run, which the test of racing updates counts down.
  s.playback = StoryPlaybackReducer::reduce(s.playback, Action::Load{twoBlockScene(), 0, true});
  return s;
}

TEST(SessionPlayerController, StartsFromTheInitialStateAndKeyZero) {
  Harness h;
  EXPECT_EQ(h.state(), SessionUiState{});
  EXPECT_EQ(h.controller.sessionId(), "sess-1");
  EXPECT_EQ(h.controller.publicMediaApiBaseUrl(), "https://media.example");
  EXPECT_EQ(Probe::nextKey(h.controller), "e0");
  EXPECT_EQ(Probe::nextKey(h.controller), "e1");
  EXPECT_EQ(Probe::nextKey(h.controller), "e2");
  // Building the controller and taking keys must not start a load or any other call.
  EXPECT_TRUE(h.transport->calls.empty());
}

// A racing update makes the echo's function run again; it takes no key of its own, so
// the keys stay consecutive and both changes are kept.
TEST(SessionPlayerController, ARacedStateFunctionRunsAgainAndNeitherUpdateIsLost) {
  Harness h;
  Probe::seed(h.controller, busyState());
  const auto echo = [&](std::string text) {
    // The key is taken before the update, because the function passed to the update may run more
    // than once and would use up a key on each run.
    const std::string key = Probe::nextKey(h.controller);
    int runs = 0;
    Probe::update(h.controller, [&](const SessionUiState& s) {
      if (++runs == 1) h.controller.advanceStoryPlayback(500);  // lands between read and compare-and-set
      SessionUiState next = s;
      // The list is copied from the state passed in, not from one captured earlier. On the second
      // run that state holds the advanced playback, so the added entry does not overwrite it.
      std::vector<TranscriptEntry> entries = s.transcript.entries.items();
      entries.push_back(TranscriptEntry::User{key, text});
      next.transcript.entries = std::move(entries);
      return next;
    });
    return runs;
  };
  EXPECT_EQ(echo("I open the door."), 2);
  EXPECT_EQ(echo("I step inside."), 2);

  const SessionUiState s = h.state();
  ASSERT_EQ(s.transcript.entries.size(), 2U);
  EXPECT_EQ(s.transcript.entries[0].key(), "e0");
  EXPECT_EQ(s.transcript.entries[1].key(), "e1");
  // Each echo advances the playback by 500 ms in its first run and not in its second, so the two
  // echoes take off 1000 ms together.
  EXPECT_EQ(s.playback.remainingMs, busyState().playback.remainingMs - 1000);
  EXPECT_EQ(Probe::nextKey(h.controller), "e2");
}

TEST(SessionPlayerController, AnUnchangedStateNotifiesNoCollector) {
  Harness h;
  int notified = 0;
  // Notifications are delivered through the loop, so runCurrent has to come before the count is
  // read. The count of zero below also shows that subscribing does not itself deliver the current
  // state.
  const auto subscription =
      h.controller.state().subscribe(h.loop.executor(), [&](const SessionUiState&) { ++notified; });
  h.controller.dismissRecap();
  h.controller.dismissError();
  h.controller.nextStoryCue();  // nothing to play
  h.loop.runCurrent();
  EXPECT_EQ(notified, 0);

  h.controller.setStoryPlaybackMode(StoryPlaybackMode::TapToAdvance);
  h.loop.runCurrent();
  EXPECT_EQ(notified, 1);
}

TEST(SessionPlayerController, EachImmediateOperationIsOneChangeOfItsOwnPart) {
  const SessionUiState start = busyState();
  // The expected playback comes from the same reducer the controller uses. What is tested is
  // therefore which actions an operation sends, in which order, and that it leaves the rest of the
  // state alone; the reducer's own arithmetic is not.
  const auto reduced = [&](std::vector<Action> actions) {
    SessionUiState s = start;
    for (const Action& a : actions) s.playback = StoryPlaybackReducer::reduce(s.playback, a);
    return s;
  };
  const auto without = [&](const std::function<void(SessionUiState&)>& clear) {
    SessionUiState s = start;
    clear(s);
    return s;
  };
  struct Case {
    std::string name;
    std::function<void(SessionPlayerController&)> op;
    SessionUiState expected;
  };
  // Two pairs of rows mark the edges. A negative advance of -5 is raised to 0 and does not turn
  // time back. A speed of 1.1 set directly is passed on as it is, while the same speed from the
  // preferences is normalised first and followed by the mode.
  const std::vector<Case> cases = {
      {"advance", [](auto& c) { c.advanceStoryPlayback(700); }, reduced({Action::Advance{700}})},
      {"negative advance", [](auto& c) { c.advanceStoryPlayback(-5); }, reduced({Action::Advance{0}})},
      {"audio started", [](auto& c) { c.storyAudioStarted("b1"); }, reduced({Action::AudioStarted{"b1"}})},
      {"audio ended", [](auto& c) { c.storyAudioEnded("b2"); }, reduced({Action::AudioEnded{"b2"}})},
      {"next", [](auto& c) { c.nextStoryCue(); }, reduced({Action::Next{}})},
      {"previous",
       [](auto& c) {
         c.nextStoryCue();
         c.nextStoryCue();
         c.previousStoryCue();
       },
       reduced({Action::Next{}, Action::Next{}, Action::Previous{}})},
      {"pause", [](auto& c) { c.pauseStoryPlayback(); }, reduced({Action::Pause{}})},
      {"resume",
       [](auto& c) {
         c.pauseStoryPlayback();
         c.resumeStoryPlayback();
       },
       reduced({Action::Pause{}, Action::Resume{}})},
      {"skip", [](auto& c) { c.skipStoryScene(); }, reduced({Action::SkipScene{}})},
      {"open transcript", [](auto& c) { c.openStoryTranscript(); }, reduced({Action::OpenTranscript{}})},
      {"close transcript",
       [](auto& c) {
         c.openStoryTranscript();
         c.closeStoryTranscript();
       },
       reduced({Action::OpenTranscript{}, Action::CloseTranscript{}})},
      {"speed as received", [](auto& c) { c.setStoryPlaybackSpeed(1.1f); }, reduced({Action::SetSpeed{1.1f}})},
      {"mode", [](auto& c) { c.setStoryPlaybackMode(StoryPlaybackMode::TapToAdvance); },
       reduced({Action::SetMode{StoryPlaybackMode::TapToAdvance}})},
      {"preferences snapped, then mode",
       [](auto& c) {
         c.updateStoryPlaybackPreferences({1.1f, StoryPlaybackMode::TapToAdvance});
       },
       reduced({Action::SetSpeed{normalizePlaybackSpeed(1.1f)}, Action::SetMode{StoryPlaybackMode::TapToAdvance}})},
      {"dismiss error", [](auto& c) { c.dismissError(); },
       without([](SessionUiState& s) { s.lifecycle.error.reset(); })},
      {"dismiss recap", [](auto& c) { c.dismissRecap(); },
       without([](SessionUiState& s) { s.transcript.recap.reset(); })},
      {"dismiss catch-up", [](auto& c) { c.dismissCatchup(); },
       without([](SessionUiState& s) { s.transcript.offlineCatchup.reset(); })},
      {"dismiss referral hint", [](auto& c) { c.dismissReferralHint(); },
       without([](SessionUiState& s) { s.progression.showReferralHint = false; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    Probe::seed(h.controller, start);
    c.op(h.controller);
    EXPECT_EQ(h.state(), c.expected);
    // Dismissing can be repeated without effect, so those operations run twice. One such as "next"
    // would move on at the second run.
    if (c.name.starts_with("dismiss")) {
      c.op(h.controller);  // again: nothing more to clear
      EXPECT_EQ(h.state(), c.expected);
    }
  }
}

// The strings are locals of the coroutine, so they live in its frame while the awaited calls are
// suspended. The controller is held by reference and has to outlive the task.
Task<void> trackThree(SessionPlayerController& c) {
  std::string type = "story_opened";
  std::string detail = "from=library";
  co_await c.trackStoryEvent(type, detail);
  std::string mood = "tense";
  co_await c.trackMusicFirstAudio(420, mood);
  const core::model::VoicePlaybackEvent event("voice_line_started", "v-7", 1, 0, "warm", "hit", 200, "2xx", "", "", 120,
                                              std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  co_await c.trackVoicePlayback(event);
}

TEST(SessionPlayerController, AnalyticsCarryTheSessionAndSwallowOrdinaryFailures) {
  using Call = FakeSessionTransport::Call;
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "failing" : "answering");
    Harness h;
    if (failing) {
      // The counter lives in the hook and makes the failures alternate: calls 1 and 3 throw a
      // runtime error, call 2 an API error with status 429. Three events thus cover both kinds.
      h.transport->before = [n = 0](const Call&) mutable -> Task<void> {
        if (++n % 2 == 0) throw core::network::ApiException("RATE_LIMITED", "Slow down", 429);
        throw std::runtime_error("connection reset");
        co_return;
      };
    }
    h.loop.run(trackThree(h.controller));
    // The same three calls are expected whether or not they fail, so one failed event does not
    // hold back the next. The state stays at its initial value, which means the player is shown no
    // error for them.
    EXPECT_EQ(h.transport->calls, (std::vector<Call>{{"trackStoryEvent", {"sess-1", "story_opened", "from=library"}},
                                                     {"trackMusicFirstAudio", {"sess-1", "420", "tense"}},
                                                     {"trackVoicePlayback", {"voice_line_started", "v-7"}}}));
    EXPECT_EQ(h.state(), SessionUiState{});
  }
}

TEST(SessionPlayerController, TheContinueRequestEventSaysWhetherItWasAutomatic) {
  Harness h;
  // The flag is passed in both ways, and the third argument of the recorded event has to follow
  // it.
  h.loop.run(Probe::passiveContinue(h.controller, true));
  h.loop.run(Probe::passiveContinue(h.controller, false));
  ASSERT_EQ(h.transport->calls.size(), 2U);
  EXPECT_EQ(h.transport->calls[0].args,
            (std::vector<std::string>{"sess-1", "story_passive_continue_requested", "autoplay=true"}));
  EXPECT_EQ(h.transport->calls[1].args[2], "autoplay=false");
}

// The flag is set after the awaited call returns, so it tells a swallowed exception, which lets
// the task run on, from one that was passed through.
Task<void> trackOne(SessionPlayerController& c, bool& finished) {
  std::string type = "story_opened";
  co_await c.trackStoryEvent(type, std::nullopt);
  finished = true;
}

TEST(SessionPlayerController, AnalyticsLetACancellationThrough) {
  {
    Harness h;  // the call itself reports the cancellation
    // The throw makes the co_return after it unreachable, but its presence turns the lambda into a
    // coroutine. The exception is then stored in the Task and appears where the call is awaited.
    h.transport->before = [](const FakeSessionTransport::Call&) -> Task<void> {
      throw platform::async::Cancelled();
      co_return;
    };
    bool finished = false;
    EXPECT_THROW(h.loop.run(trackOne(h.controller, finished)), platform::async::Cancelled);
    EXPECT_FALSE(finished);
  }
  {
    Harness h;  // the caller's task is cancelled while the call waits
    h.transport->before = [](const FakeSessionTransport::Call&) -> Task<void> {
      co_await platform::async::delayMillis(10000);
    };
    bool finished = false;
    const auto job = platform::async::launch(h.loop.executor(), trackOne(h.controller, finished));
    // Runs the task up to the delay, so that the cancellation meets a call that is waiting and not
    // a task that has yet to start.
    h.loop.runCurrent();
    job.cancel();
    h.loop.runCurrent();
    EXPECT_TRUE(job.isCancelled());
    EXPECT_FALSE(finished);
  }
}

// Best effort drops ordinary failures only: out of memory and foreign throws reach the caller.
TEST(SessionPlayerController, AnalyticsLetOutOfMemoryAndForeignThrowsThrough) {
  // The parameter is auto so that the value is thrown with its own type: bad_alloc as bad_alloc,
  // and 42 as a plain int, which has no std::exception base and passes by a handler for that type.
  const auto throwing = [](auto thrown) {
    return [thrown](const FakeSessionTransport::Call&) -> Task<void> {
      throw thrown;
      co_return;
    };
  };
  Harness h;
  bool finished = false;
  h.transport->before = throwing(std::bad_alloc());
  EXPECT_THROW(h.loop.run(trackOne(h.controller, finished)), std::bad_alloc);
  h.transport->before = throwing(42);
  EXPECT_THROW(h.loop.run(trackOne(h.controller, finished)), int);
  // One flag serves both runs, so it would be set if either exception had been swallowed.
  EXPECT_FALSE(finished);
}

Task<std::vector<std::optional<std::string>>> askTwice(SessionPlayerController& c) {
  std::vector<std::optional<std::string>> answers;
  answers.push_back(co_await c.currentVoiceAuthorization());
  answers.push_back(co_await c.currentVoiceAuthorization());
  co_return answers;
}

TEST(SessionPlayerController, TheVoiceAuthorizationIsAskedOnEveryUse) {
  Harness h;
  // Two different values show that the supplier is asked again on the second use; a stored
  // authorization would give "Bearer t1" twice.
  EXPECT_EQ(h.loop.run(askTwice(h.controller)), (std::vector<std::optional<std::string>>{"Bearer t1", "Bearer t2"}));
  EXPECT_EQ(h.suppliedAuthorizations, 2);
  // The third request makes the supplier throw. Unlike an ordinary failure in analytics, this one
  // reaches the caller.
  EXPECT_THROW(h.loop.run(h.controller.currentVoiceAuthorization()), std::runtime_error);
}

}  // namespace
}  // namespace talvora::feature::session
