// The player end to end in the harness: the composition root's real clients, outbox and
// engine against the devserver, narration through the GStreamer engine to a fake sink.
// Virtual time drives the frames; the network and the sound run on the real clock.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "feature/session/engine/transcript_entry.hpp"
#include "mobile/shared-ios/app/ios_app_session.hpp"
#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "mobile/shared-ios/screens/player/player_screen.hpp"
#include "mobile/shared-ios/screens/stage/ios_story_playback_stage.hpp"
#include "mobile/shared-ios/theme/talvora_theme.hpp"
#include "platform/http/curl_engine.hpp"
#include "platform/http/http_client.hpp"
#include "platform/keychain/in_memory_keychain.hpp"
#include "platform/media/gst_media_engine.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"
#include "tests/platform/sql/sqlite_files.hpp"
#include "tools/devserver/dev_server.hpp"

namespace talvora::shared::ios {
namespace {

using feature::session::SessionUiState;
using feature::session::TranscriptEntry;
using tools::devserver::DevReply;
using tools::devserver::DevServer;

// Runs the whole player screen against two local servers, one as the API and one as a foreign
// origin for narration. SetUp builds the app graph, wraps its session in a recorder, creates the
// media engine and registers an account whose token the tests later look for in captured requests.
// A test then calls show() and waits with until(), which advances the frames until a condition on
// the screen, the captured requests or the server's world holds. TearDown removes the screen
// before the objects it uses are destroyed.
class PlayerDevServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::setResourceRoot(resources::bundleDirectory());
    // Both servers start first, because the base URL is handed to the session and the media engine
    // below.
    server.start();
    foreign.start();
    AppStart start = IosAppSession(server.baseUrl(), "com.talvora.creator",
                                   AppHost{.mainExecutor = test.executor(),
                                           .applicationSupportDirectory = dir.path(),
                                           .keychain = std::make_shared<platform::keychain::InMemoryKeychain>(),
                                           .preferredLanguages = [] { return std::vector<std::string>{"en-GB"}; },
                                           .parentWindow = ""});
    // The start yields a variant. Stopping here on another alternative keeps std::get below from
    // throwing.
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<TalvoraAppGraph>>(start));
    graph = std::move(std::get<std::unique_ptr<TalvoraAppGraph>>(start));
    // A borrowed pointer: the graph owns the session, so the graph has to outlive every call made
    // through the wrapper.
    session.real = &graph->session();
    auto http = std::make_shared<platform::http::HttpClient>(std::make_shared<platform::http::CurlEngine>(),
                                                             platform::http::HttpClientConfig{});
    // With sync=true the fake sink consumes sound at clock speed, so narration takes its real
    // duration instead of ending at once.
    media = std::make_shared<platform::media::GstMediaEngine>(
        test.executor(), http,
        platform::media::GstMediaEngineOptions{.apiBaseUrl = server.baseUrl(), .audioSink = "fakesink sync=true"});
    // Runs the task to completion on the test's loop. Registering also logs the account in, which
    // the next check relies on.
    test.loop().run(graph->session().registerAccount("Reader", "reader@x.test", "a long password"));
    const auto auth = graph->session().state().value();
    ASSERT_TRUE(auth.is<core::auth::AuthState::LoggedIn>());
    token = std::get<core::auth::AuthState::LoggedIn>(auth).accessToken;
  }
  void TearDown() override {
    // Takes the player out of the composition and lets that settle while the graph, session and
    // media engine are still alive.
    visible.setValue(false);
    test.waitForIdle();
    ui::setResourceRoot({});
  }

  // The content reads route and visible while composing, so a test can close the player and open
  // it on another route without setting the content again.
  void show(UiPlayerRoute r) {
    route.setValue(std::move(r));
    test.setContent([this] {
      ui::CompositionLocalProvider({ui::LocalLocale.provides(ui::Locale{"en"})}, [&] {
        graph->ProvideDevices([&] {
          // The innermost provider wins, so the player gets the engine with the fake sink whatever
          // ProvideDevices supplies.
          ui::CompositionLocalProvider({platform::media::LocalMediaEngine.provides(media)}, [&] {
            TalvoraTheme(false, [&] {
              if (visible.value())
                PlayerScreen(
                    route.value(), session, 0, 0, [] {}, [] {});
            });
          });
        });
      });
    });
  }
  // Moves virtual time a frame at a time (the real clock runs on for the sound) until pred.
  template <class Pred>
  bool until(Pred pred, std::chrono::seconds limit = std::chrono::seconds(20)) {
    // The limit is real time, not virtual time. On timeout the function only returns false, so
    // callers wrap it in ASSERT_TRUE to stop the test.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      // Each round moves virtual time by 16 ms, about one frame, but takes at least 1 ms of real
      // time because of the sleep. The sleep also gives the network and sound threads time to
      // work.
      test.advanceTimeBy(16);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  bool shows(const std::string& text) { return test.onNodeWithText(text).exists(); }
  // The loading indicator stands in for the stage (the progress bar is determinate).
  bool loading() {
    return !test.allNodes([](const ui::SemanticsNode& n) {
                  return n.config.role == ui::Role::ProgressIndicator &&
                         !(n.config.progress && n.config.progress->current);
                })
                .empty();
  }
  std::optional<std::string> authorizationFor(DevServer& s, const std::string& pathPart) {
    for (const auto& r : s.captured()) {
      if (r.path.find(pathPart) != std::string::npos) return r.header("Authorization").value_or("<none>");
    }
    return std::nullopt;
  }
  // Counts only what reached the API server; requests to the foreign origin are not included. The
  // comparison yields a bool, which adds 0 or 1.
  std::size_t requestsTo(const std::string& method, const std::string& pathPart) {
    std::size_t n = 0;
    for (const auto& r : server.captured()) n += r.method == method && r.path.find(pathPart) != std::string::npos;
    return n;
  }

  talvora::testing::TempDir dir;
  DevServer server;
  DevServer foreign;  // another origin: narration from here never carries the login
  // Declared before the graph and the media engine, which use its executor. Members are destroyed
  // in reverse order, so the executor outlives both.
  ui::testing::UiTest test;
  std::unique_ptr<TalvoraAppGraph> graph;
  // The app session, keeping the controller it last made so the test can follow its states.
  class Watched final : public AppSession {
   public:
    AppSession* real = nullptr;
    // Not owned: the caller of playerController holds the controller, so this pointer is valid
    // only as long as that caller keeps it.
    feature::session::SessionPlayerController* controller = nullptr;
    std::unique_ptr<feature::session::SessionPlayerController> playerController(std::string id) override {
      auto made = real->playerController(std::move(id));
      // Recorded before ownership moves to the caller; returning the unique_ptr does not change
      // the address. A later opening overwrites it.
      controller = made.get();
      return made;
    }
    // From here on each override just forwards to the real session. A new pure virtual method in
    // AppSession needs a forwarder here too.
    platform::async::StateFlow<core::auth::AuthState> state() const override { return real->state(); }
    Task<void> initialize() override { return real->initialize(); }
    Task<void> login(std::string a, std::string b) override { return real->login(a, b); }
    Task<void> registerAccount(std::string a, std::string b, std::string c) override {
      return real->registerAccount(a, b, c);
    }
    Task<core::model::LegalDocDto> legalDocument(std::string a) override { return real->legalDocument(a); }
    Task<void> requestPasswordReset(std::string a) override { return real->requestPasswordReset(a); }
    Task<void> resetPassword(std::string a, std::string b) override { return real->resetPassword(a, b); }
    Task<void> logout() override { return real->logout(); }
    Task<std::vector<UiStory>> discover(std::string a) override { return real->discover(a); }
    Task<std::vector<UiStory>> library() override { return real->library(); }
    Task<std::vector<UiSession>> sessions() override { return real->sessions(); }
    Task<UiPlayerRoute> startStory(UiStory a) override { return real->startStory(a); }
    Task<UiPlayerRoute> openSession(UiSession a) override { return real->openSession(a); }
    Task<feature::session::NarrationPreferences> narrationPreferences() override {
      return real->narrationPreferences();
    }
    Task<void> saveNarrationPreferences(feature::session::NarrationPreferences a) override {
      return real->saveNarrationPreferences(a);
    }
    Task<std::vector<UiField>> profile() override { return real->profile(); }
    Task<UiCreatorHome> creatorHome() override { return real->creatorHome(); }
    Task<std::vector<UiCreatorStory>> creatorStories() override { return real->creatorStories(); }
    Task<std::vector<UiWorld>> creatorWorlds() override { return real->creatorWorlds(); }
    Task<UiAudience> creatorAudience() override { return real->creatorAudience(); }
    Task<UiEarnings> creatorEarnings() override { return real->creatorEarnings(); }
    Task<std::string> submitProductReport(std::string a, std::string b, std::string c, std::string d, std::string e,
                                          std::string f, std::string g, std::string h,
                                          std::optional<core::network::ProductReportScreenshot> i) override {
      return real->submitProductReport(a, b, c, d, e, f, g, h, i);
    }
  } session;
  std::shared_ptr<platform::media::MediaEngine> media;
  std::string token;
  ui::MutableState<UiPlayerRoute> route = ui::mutableStateOf(UiPlayerRoute{});
  ui::MutableState<bool> visible = ui::mutableStateOf(true);
};

TEST_F(PlayerDevServer, PlaysTheIntroStreamsAChosenTurnAndSendsTheLoginOnlyToTheApiOrigin) {
  auto prefs = defaultPlayerNarrationPreferences();
  prefs.enabled = true;
  // Saved before the story opens, so that the player starts with narration turned on.
  test.loop().run(graph->session().saveNarrationPreferences(prefs));
  // Goes through the wrapper, though only playerController records anything.
  const UiPlayerRoute opened =
      test.loop().run(session.startStory(UiStory{.id = "harbour-lights", .title = "Harbour Lights"}));
  show(opened);
  // The title alone is not enough, since it can be shown while the stage is still loading.
  ASSERT_TRUE(until([&] { return shows("Harbour Lights") && !loading(); }));

  // The intro plays to its end on the frame clock; then the reader may write.
  ASSERT_TRUE(until([&] { return shows("Describe your own action"); }));
  // The words with # steer the devserver: this turn's voice clips come from the foreign origin and
  // the turn ends with choices. The field takes them like any other text.
  test.onNodeWithText("Describe your own action", true)
      .performTextInput("#voice-from=" + foreign.baseUrl() + " #choices Look around");
  test.onNodeWithText("Send").performClick();
  ASSERT_TRUE(until([&] { return shows("Take the left stair"); })) << test.semanticsTree();
  // Proves two things: the clip was requested from the foreign origin, and the request carried no
  // login. Without a request the optional would be empty and the comparison would fail.
  EXPECT_EQ(authorizationFor(foreign, "/media/voice/"), "<none>");
  // No voice request has reached the API server so far, so the first one found there further down
  // must belong to the chosen turn.
  EXPECT_EQ(requestsTo("GET", "/media/voice/"), 0u);

  // The chosen turn streams; its scene is written on the stage before the verdict arrives.
  std::vector<std::string> captions;  // each published state's provisional caption, or the verdict
  ASSERT_NE(session.controller, nullptr);
  bool inFlight = false;
  // The callback writes to captions and inFlight by reference. Both are declared earlier and so
  // are destroyed after the subscription.
  auto watch = session.controller->state().subscribe(test.executor(), [&](const SessionUiState& st) {
    if (const auto cue = provisionalStoryCue(st)) captions.push_back("provisional " + cue->text);
    if (st.interaction.turnInFlight) inFlight = true;
    // Records the verdict when the turn goes from in flight to finished. A state that is idle from
    // the start adds nothing, because inFlight is still false.
    if (inFlight && !st.interaction.turnInFlight) {
      captions.push_back("verdict");
      inFlight = false;
    }
  });
  // The choice can be on screen while still disabled, so the press waits until it is enabled.
  ASSERT_TRUE(until([&] { return test.onNodeWithText("Take the left stair").isEnabled(); }));
  test.onNodeWithText("Take the left stair").performClick();
  // The chosen turn names no other origin, so its clip comes from the API server and has to carry
  // the account's token.
  ASSERT_TRUE(until([&] { return authorizationFor(server, "/media/voice/").has_value(); })) << test.semanticsTree();
  EXPECT_EQ(authorizationFor(server, "/media/voice/"), "Bearer " + token);
  ASSERT_FALSE(captions.empty());
  // rfind with position 0 tests only the beginning. If the verdict had come before any provisional
  // caption, the first entry would be "verdict".
  EXPECT_EQ(captions.front().rfind("provisional ", 0), 0u) << captions.front();
  EXPECT_NE(std::find(captions.begin(), captions.end(), "verdict"), captions.end());

  // Pausing the story posts the checkpoint at once; a speed change saves both speeds.
  const std::size_t checkpoints = requestsTo("PUT", "/playback-checkpoint");
  ASSERT_TRUE(until([&] { return test.onNodeWithContentDescription("Pause").exists(); }));
  test.onNodeWithContentDescription("Pause").performClick();
  ASSERT_TRUE(until([&] { return requestsTo("PUT", "/playback-checkpoint") > checkpoints; }));
  test.onNodeWithText("Speed 1×").performClick();
  ASSERT_TRUE(until([&] {
    // The server handles requests on its own side, so its world is read under its mutex. The lock
    // lasts for one check and is released between polls, which lets the save get through.
    std::lock_guard lock(server.world().mutex);
    const auto& p = server.world().cinematicPreferences;
    const auto* voice = p.if_contains("voice_speed");
    const auto* story = p.if_contains("story_playback_speed");
    // Presence and type are checked before the conversion, because the preferences may not hold
    // the speeds yet. 1.25 is exact in binary, so comparing with == works.
    return voice && story && voice->is_number() && story->is_number() && voice->to_number<double>() == 1.25 &&
           story->to_number<double>() == 1.25;
  }));
  EXPECT_TRUE(test.failures().empty()) << test.failureMessages();
}

TEST_F(PlayerDevServer, ARefusedOpeningOffersNoRetryAndARetryableOneDoes) {
  show(UiPlayerRoute{"sess-missing", "Gone"});
  ASSERT_TRUE(until([&] { return !loading(); }));
  // The refusal's message reaches the screen unchanged, and a missing session offers no Retry
  // because asking again would not help.
  EXPECT_TRUE(shows("No session sess-missing"));  // the service's own message
  EXPECT_FALSE(shows("Retry")) << test.semanticsTree();

  // As often as one opening asks (the client retries a read twice).
  std::vector<DevReply> unavailable;
  // One read plus two automatic retries makes three requests, so three replies of 503 are needed.
  // With fewer, the client would recover by itself and Retry would not appear.
  for (int i = 0; i < 3; ++i)
    unavailable.push_back(
        DevReply::json(503, R"({"success":false,"error":{"code":"UPSTREAM","message":"Try later"}})"));
  server.routes().script("GET", "/api/v1/sessions/sess-harbour/player-snapshot", unavailable);
  // The first player has to leave the composition before the route changes. Without the wait,
  // hiding and showing could merge into one update and the old screen would stay.
  visible.setValue(false);
  test.waitForIdle();
  route.setValue(UiPlayerRoute{"sess-harbour", "Harbour"});
  visible.setValue(true);
  ASSERT_TRUE(until([&] { return shows("Retry"); })) << test.semanticsTree();
  // The first opening has used up the scripted replies, so this request gets the route's normal
  // answer.
  test.onNodeWithText("Retry").performClick();
  // Both conditions are needed: Retry also disappears while the new attempt is loading, which
  // would not yet show that the opening worked.
  ASSERT_TRUE(until([&] { return !shows("Retry") && !loading(); }))
      << test.semanticsTree() << requestsTo("GET", "player-snapshot");
  EXPECT_TRUE(test.failures().empty()) << test.failureMessages();
}

}  // namespace
}  // namespace talvora::shared::ios
