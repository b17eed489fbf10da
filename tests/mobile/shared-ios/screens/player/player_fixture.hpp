/*
 * Builds a player screen that a test can drive without a network: the session hands out real
 * controllers, each wired to its own scripted transport, and the harness composes the screen
 * around that session. A test fills in the public fields first, calls show(), and then reaches the
 * newest controller and transport through the harness. The scene builders feed this in two ways:
 * serveScene makes the transport answer a load, while readyForATurn and playingFrom make states
 * that seed puts straight into a controller. The raw controller pointers kept by the session own
 * nothing, so they are good only while the screen still holds its controller.
 */
#pragma once
// What the player screen's tests share: an app session whose controllers run over the
// engine's scripted transport, the screen composed in the harness with the bundled
// strings, and builders of playing scenes.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "feature/session/engine/session_player_controller.hpp"
#include "mobile/shared-ios/app/app_session.hpp"
#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "mobile/shared-ios/screens/player/player_screen.hpp"
#include "mobile/shared-ios/theme/talvora_theme.hpp"
#include "platform/image/image_loader.hpp"
#include "platform/image/ui/async_image.hpp"
#include "platform/media/media_engine.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"
#include "tests/feature/session/engine_fixture.hpp"
#include "tests/mobile/shared-ios/root/fake_app_session.hpp"

namespace talvora::shared::ios::testing {

using feature::session::CoherentPlayerSnapshot;
using feature::session::NarrationPreferences;
using feature::session::SessionPlayerController;
using feature::session::SessionUiState;
using feature::session::testing::FakeSessionTransport;
using platform::async::Task;

// Answers the player's calls; every controller gets a transport of its own.
class PlayerAppSession final : public FakeAppSession {
 public:
  std::vector<std::shared_ptr<FakeSessionTransport>> transports;  // one per controller, in order
  std::vector<std::string> controllerSessions;
  // Not owning: playerController gives the unique_ptr to its caller, so an entry dangles once that
  // caller drops the controller. The transports are shared and stay readable after that.
  std::vector<SessionPlayerController*> controllers;
  std::function<void(FakeSessionTransport&)> prepare;  // sets up each new transport
  std::optional<std::string> apiBase = "https://api.example";
  // Looked up through the session at each call, so a test can swap it after the controller exists,
  // for example to return no token or to throw.
  std::function<Task<std::optional<std::string>>()> voiceAuthorization = []() -> Task<std::optional<std::string>> {
    co_return "Bearer token-1";
  };
  int voiceAuthorizationCalls = 0;
  // The listener's stored settings; a failure when empty.
  std::optional<NarrationPreferences> stored = NarrationPreferences{.enabled = true,
                                                                    .voiceEnabled = true,
                                                                    .musicEnabled = true,
                                                                    .ambienceEnabled = true,
                                                                    .voiceVolume = 0.6f,
                                                                    .voiceSpeed = 1.0f,
                                                                    .storyPlaybackSpeed = 1.25f};
  // Zero skips the wait altogether; a positive value keeps the load pending so a test can look at
  // the screen before the settings arrive.
  std::int64_t preferencesDelayMs = 0;
  int preferencesCalls = 0;
  // Holds refused saves too, and never feeds back into `stored`: a later load still returns the
  // old settings unless the test changes them.
  std::vector<NarrationPreferences> saved;
  bool failSaves = false;

  // The newest controller's transport; at least one controller must have been made.
  FakeSessionTransport& transport() { return *transports.back(); }

  std::unique_ptr<SessionPlayerController> playerController(std::string sessionId) override {
    auto transport = std::make_shared<FakeSessionTransport>();
    // Runs before the controller is built, so the scripted answers are in place for its very first
    // call.
    if (prepare) prepare(*transport);
    transports.push_back(transport);
    // Copied here because the next statement moves sessionId away.
    controllerSessions.push_back(sessionId);
    auto controller = std::make_unique<SessionPlayerController>(std::move(sessionId), transport, nullptr, apiBase,
                                                                [this]() -> Task<std::optional<std::string>> {
                                                                  // Counted before the await, so a call that fails or
                                                                  // never finishes still counts. The lambda captures
                                                                  // this session, which must therefore outlive the
                                                                  // controllers it made.
                                                                  ++voiceAuthorizationCalls;
                                                                  co_return co_await voiceAuthorization();
                                                                });
    controllers.push_back(controller.get());
    return controller;
  }
  Task<NarrationPreferences> narrationPreferences() override {
    // Counted before the delay and the failure, so pending and failed loads are included.
    ++preferencesCalls;
    if (preferencesDelayMs > 0) co_await platform::async::delayMillis(preferencesDelayMs);
    // Checked after the delay, so a test may set or clear `stored` while the load is waiting and
    // the new value decides the outcome.
    if (!stored) throw std::runtime_error("preferences unavailable");
    co_return *stored;
  }
  Task<void> saveNarrationPreferences(NarrationPreferences preferences) override {
    // Recorded before the refusal, so a test can see what was attempted even when failSaves is
    // set.
    saved.push_back(preferences);
    if (failSaves) throw std::runtime_error("save refused");
    co_return;
  }
};

// A session that can take a turn, with its scene played.
inline SessionUiState readyForATurn() {
  // Sets just what a turn needs and leaves the rest at its defaults, so a test can break one
  // condition at a time.
  SessionUiState s;
  s.lifecycle.loading = false;
  s.lifecycle.sessionStatus = "active";
  s.playback.completed = true;
  s.interaction.canContinue = true;
  return s;
}

// A scene of the given narration blocks, one cue or more each.
inline feature::session::StorySceneDto sceneOfBlocks(const std::vector<std::string>& texts) {
  // Ids follow position, starting at one: {"Fog", "Bell"} gives b1 and b2. An empty list gives a
  // scene without blocks that can still be continued.
  feature::session::StorySceneDto scene;
  scene.schemaVersion = 1;
  for (std::size_t i = 0; i < texts.size(); ++i)
    scene.blocks.push_back(
        {"b" + std::to_string(i + 1), "narration", texts[i], std::nullopt, std::nullopt, std::nullopt});
  scene.interaction.canContinue = true;
  return scene;
}

// A loaded, active session whose newest scene has these blocks.
inline void serveScene(FakeSessionTransport& transport, const std::vector<std::string>& blocks,
                       std::string status = "active") {
  CoherentPlayerSnapshot snapshot;
  snapshot.session.status = std::move(status);
  core::model::MessageDto scene{.messageId = "a-1",
                                .role = "assistant",
                                .content = blocks.empty() ? std::string() : blocks.front(),
                                .messageType = "scene",
                                .scene = sceneOfBlocks(blocks)};
  snapshot.messages.messages = {feature::session::testing::userMessage("u-1", "Hello"), scene};
  snapshot.messages.turnHead = "head-1";
  // Must equal the scene message's id above, since this names which message is the latest from the
  // assistant.
  snapshot.latestAssistantMessageId = "a-1";
  // The snapshot is captured by value, so each load gets the same answer and the caller's
  // arguments need not live on.
  transport.onPlayerSnapshot = [snapshot](const FakeSessionTransport::Call&) -> Task<CoherentPlayerSnapshot> {
    co_return snapshot;
  };
}

// Reaches a state without playing out the calls that would lead there; the controller must already
// exist, so in the harness this comes after show().
inline void seed(SessionPlayerController& controller, const SessionUiState& state) {
  feature::session::SessionPlayerControllerProbe::seed(controller, state);
}

// The state with the playback of its newest scene running from cue `index`.
inline SessionUiState playingFrom(SessionUiState state, const feature::session::StorySceneDto& scene, int index = 0) {
  // `state` came in by value, so the caller's copy stays as it was.
  auto& p = state.playback;
  p.cues = feature::session::buildStoryCues(scene);
  // Counts cues, not blocks, and a block can give several. It must lie inside the cue list,
  // because the lookup of the duration below has no bounds check; a scene without cues fails even
  // at index 0.
  p.cueIndex = index;
  p.playing = true;
  p.paused = false;
  p.completed = false;
  p.inPostCueHold = false;
  p.transcriptOpen = false;
  p.remainingMs = p.cues[static_cast<std::size_t>(index)].durationMs;
  return state;
}

// The player screen on a route the test can change, in the app's theme and strings.
class PlayerHarness {
 public:
  // The resource root is set outside the harness object, so the destructor clears it again and no
  // later test inherits the bundled strings by accident.
  explicit PlayerHarness(ui::testing::UiTestOptions options = {}) : test(options) {
    ui::setResourceRoot(resources::bundleDirectory());
  }
  ~PlayerHarness() { ui::setResourceRoot({}); }

  // Set `media`, `images` and the session's fields before calling this: they are plain members,
  // not observable state. The route, locale, theme, visibility and counts are states read inside
  // the content, so they can change while the screen is up.
  void show() {
    test.setContent([this] {
      // Language and reading direction both come from the one locale state, so switching it to
      // "ar" also mirrors the layout.
      ui::CompositionLocalProvider({ui::LocalLocale.provides(locale.value()),
                                    ui::LocalLayoutDirection.provides(ui::layoutDirectionOf(locale.value().tag)),
                                    platform::image::LocalImageLoader.provides(images)},
                                   [&] {
                                     TalvoraTheme(dark.value(), [&] {
                                       // Turning `visible` off removes the player while the theme
                                       // and the outer providers stay, which lets a test see what
                                       // the screen does on leaving.
                                       if (!visible.value()) return;
                                       ui::CompositionLocalProvider(
                                           {platform::media::LocalMediaEngine.provides(media)}, [&] {
                                             PlayerScreen(
                                                 route.value(), session, foregroundCount.value(),
                                                 backgroundCount.value(), [this] { ++closes; }, [this] { ++reports; });
                                           });
                                     });
                                   });
    });
    test.waitForIdle();
  }
  // Needs a screen that has been shown and still holds its controller; see the session's
  // `controllers`.
  SessionPlayerController& controller() { return *session.controllers.back(); }
  // Returns a copy, so a test can keep it and compare it with a later state.
  SessionUiState state() { return controller().state().value(); }
  FakeSessionTransport& transport() { return session.transport(); }

  // Declared before `test` so that it is destroyed after it: the composition refers to this
  // session until it is torn down.
  PlayerAppSession session;
  ui::testing::UiTest test;
  std::shared_ptr<platform::media::MediaEngine> media;   // none: the voice plays nothing
  std::shared_ptr<platform::image::ImageLoader> images;  // none: no picture loads
  ui::MutableState<UiPlayerRoute> route = ui::mutableStateOf(UiPlayerRoute{"sess-1", "The Harbour"});
  ui::MutableState<std::int64_t> foregroundCount = ui::mutableStateOf(std::int64_t{0});
  ui::MutableState<std::int64_t> backgroundCount = ui::mutableStateOf(std::int64_t{0});
  ui::MutableState<ui::Locale> locale = ui::mutableStateOf(ui::Locale{"en"});
  ui::MutableState<bool> dark = ui::mutableStateOf(false);
  ui::MutableState<bool> visible = ui::mutableStateOf(true);
  int closes = 0;
  int reports = 0;
};

}  // namespace talvora::shared::ios::testing
