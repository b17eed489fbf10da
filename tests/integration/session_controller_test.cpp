// The whole session engine against the stand-in backend: the controller built with its
// convenience constructor over the real HTTP client, the real outbox and transcript cache
// on an SQLite file. The client's waits (the outbox's back-off) run on virtual time.

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/common/build_environment.hpp"
#include "core/database/database.hpp"
#include "core/network/sessions_api.hpp"
#include "core/network/talvora_http_client.hpp"
#include "core/session/transcript_cache.hpp"
#include "core/session/turn_outbox.hpp"
#include "feature/session/engine/session_player_controller.hpp"
#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/http/curl_engine.hpp"
#include "tests/core/network/fixed_locale.hpp"
#include "tests/platform/sql/sqlite_files.hpp"
#include "tools/devserver/dev_server.hpp"

namespace talvora::integration {
namespace {

using feature::session::SessionPlayerController;
using feature::session::SessionUiState;
using feature::session::TranscriptEntry;
using platform::async::Task;
using tools::devserver::DevReply;

constexpr const char* kSession = "sess-harbour";
constexpr const char* kTurnPath = "/api/v1/sessions/sess-harbour/messages";

class SessionControllerLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    server.start();
    client = core::network::talvoraHttpClient(std::make_shared<platform::http::CurlEngine>(),
                                              core::common::BuildEnvironment{.apiBaseUrl = server.baseUrl()},
                                              std::make_shared<core::network::testing::FixedLocale>("en"));
    api = std::make_unique<core::network::SessionsApi>(client);
    {
      std::lock_guard lock(server.world().mutex);
      seededTurns = server.world().session(kSession)->turns;
    }
    startApp();
  }

  // The app's own objects over its database file, as a start of the app makes them.
  void startApp() {
    driver = core::database::DriverFactory(dataDir()).createDriver();
    db = std::make_unique<core::database::database::TalvoraDatabaseImpl>(*driver);
    outbox = std::make_unique<core::session::TurnOutbox>(*db, *api, core::session::TurnOutbox::defaultBackoffMs(),
                                                         platform::async::delayMillis, platform::async::epochMillis,
                                                         pool, noFlush);
    cache = std::make_unique<core::session::TranscriptCache>(*db, core::session::TranscriptCache::kDefaultMaxSessions,
                                                             platform::async::epochMillis, pool);
    controller =
        std::make_unique<SessionPlayerController>(kSession, *api, *outbox, cache.get(), server.baseUrl(),
                                                  []() -> Task<std::optional<std::string>> { co_return std::nullopt; });
  }

  // The app stops and starts again on the same file.
  void restartApp() {
    controller.reset();
    cache.reset();
    outbox.reset();
    db.reset();
    driver.reset();
    startApp();
  }

  // The backend's messages of the session, told as the transcript tells them.
  std::vector<std::string> serverTranscript() {
    std::lock_guard lock(server.world().mutex);
    std::vector<std::string> told;
    for (const auto& m : server.world().session(kSession)->messages) {
      const std::string role(m.at("role").as_string());
      told.push_back(role == "user" ? "user:" + std::string(m.at("content").as_string()) : role);
    }
    return told;
  }
  std::vector<std::string> shownTranscript() const {
    std::vector<std::string> shown;
    for (const auto& e : state().transcript.entries) {
      if (const auto* user = std::get_if<TranscriptEntry::User>(&e)) {
        shown.push_back("user:" + user->text);
      } else {
        shown.push_back(std::holds_alternative<TranscriptEntry::Scene>(e) ? "assistant" : "other");
      }
    }
    return shown;
  }

  // Where the app keeps its database file.
  virtual std::filesystem::path dataDir() { return appSupport.path(); }

  SessionUiState state() const { return controller->state().value(); }

  // The turns the backend played for the session: one per request id it applied.
  std::size_t appliedTurns() {
    std::lock_guard lock(server.world().mutex);
    const auto* s = server.world().session(kSession);
    EXPECT_EQ(static_cast<std::size_t>(s->turns - seededTurns), s->confirmed.size());  // none played twice
    return s->confirmed.size();
  }
  // How often the backend's transcript holds a user message with this text.
  std::size_t told(const std::string& text) {
    std::lock_guard lock(server.world().mutex);
    std::size_t n = 0;
    for (const auto& m : server.world().session(kSession)->messages) {
      const auto* content = m.if_contains("content");
      n += content && content->is_string() && content->as_string() == text ? 1 : 0;
    }
    return n;
  }
  // Fills the disk, sends a turn that cannot be stored, makes room and sends again.
  void playThroughAFullDisk(const std::function<void()>& fill, const std::function<void()>& makeRoom) {
    loop.run(controller->load());
    ASSERT_TRUE(loop.run(controller->send("I light the lamp.")));
    const SessionUiState before = state();
    fill();
    // Too long to fit in what the file already holds.
    const std::string longTurn = "I speak at length: " + std::string(256 * 1024, 'a');
    EXPECT_FALSE(loop.run(controller->send(longTurn)));
    const SessionUiState s = state();
    ASSERT_TRUE(s.lifecycle.error);
    EXPECT_TRUE(s.lifecycle.error->unknown());  // the screen's generic text
    EXPECT_FALSE(s.interaction.turnInFlight);
    EXPECT_FALSE(s.interaction.pendingRetry);
    EXPECT_EQ(s.transcript.entries, before.transcript.entries);  // only the echo went
    EXPECT_EQ(told(longTurn), 0U);

    makeRoom();
    controller->dismissError();
    EXPECT_TRUE(loop.run(controller->send("I try again.")));
    EXPECT_EQ(told("I light the lamp."), 1U);
    EXPECT_EQ(told("I try again."), 1U);
    EXPECT_EQ(appliedTurns(), 2U);
    EXPECT_EQ(outbox->pendingCount(kSession), 0);
    talvora::testing::RawDatabase raw(driver->file());
    EXPECT_EQ(raw.rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  }
  void refuseTurns(int status, int times) {
    std::vector<DevReply> replies;
    for (int i = 0; i < times; ++i) {
      replies.push_back(
          DevReply::json(status, R"({"success":false,"error":{"code":"UPSTREAM_UNAVAILABLE","message":"Try later"}})"));
    }
    server.routes().script("POST", kTurnPath, std::move(replies));
  }

  tools::devserver::DevServer server;
  std::int32_t seededTurns = 0;  // the fixture's own turns
  talvora::testing::TempDir appSupport;
  std::unique_ptr<platform::sql::Driver> driver;
  std::unique_ptr<core::database::database::TalvoraDatabaseImpl> db;
  platform::async::testing::VirtualTimeLoop loop;
  std::shared_ptr<platform::http::HttpClient> client;
  std::unique_ptr<core::network::SessionsApi> api;
  platform::async::WorkerPool pool{1};
  core::session::NoFlushScheduler noFlush;
  std::unique_ptr<core::session::TurnOutbox> outbox;
  std::unique_ptr<core::session::TranscriptCache> cache;
  std::unique_ptr<SessionPlayerController> controller;
};

bool endsWithScene(const SessionUiState& s) {
  return !s.transcript.entries.empty() &&
         std::holds_alternative<TranscriptEntry::Scene>(s.transcript.entries.items().back());
}

TEST_F(SessionControllerLoopback, OpensStreamsParksRetriesReloadsAndSurvivesACutStream) {
  loop.run(controller->load());
  SessionUiState s = state();
  ASSERT_FALSE(s.lifecycle.loadFailed);
  EXPECT_EQ(s.lifecycle.sessionStatus, "active");
  EXPECT_EQ(s.transcript.entries.size(), 5U);
  EXPECT_FALSE(s.lifecycle.loading);
  EXPECT_EQ(loop.run(cache->cached(kSession, 50)).size(), 5U);  // kept on the device

  // A streamed turn: provisional blocks appear, then the scene entry replaces them.
  std::size_t mostProvisional = 0;
  const auto watch = controller->state().subscribe(loop.executor(), [&](const SessionUiState& v) {
    if (v.interaction.turnInFlight)
      mostProvisional = std::max(mostProvisional, v.transcript.provisionalSceneBlocks.size());
  });
  EXPECT_TRUE(loop.run(controller->send("I light the lamp. #pause=5")));
  s = state();
  EXPECT_GE(mostProvisional, 2U);
  EXPECT_TRUE(s.transcript.provisionalSceneBlocks.empty());
  EXPECT_TRUE(endsWithScene(s));
  EXPECT_EQ(s.transcript.entries.size(), 7U);  // the echo and the scene
  EXPECT_TRUE(s.media.scene->procedural);      // the streamed stage
  EXPECT_EQ(appliedTurns(), 1U);

  // Five refusals: the outbox's back-off runs out on virtual time and the turn is parked.
  refuseTurns(503, 5);
  const std::int64_t before = loop.now();
  EXPECT_FALSE(loop.run(controller->send("I wait for the tide.")));
  s = state();
  EXPECT_TRUE(s.interaction.pendingRetry);
  EXPECT_TRUE(s.interaction.turnInFlight);
  ASSERT_TRUE(s.lifecycle.error && s.lifecycle.error->api());
  EXPECT_EQ(s.lifecycle.error->api()->httpStatus, 503);
  EXPECT_EQ(loop.now() - before, 1000 + 4000 + 15000 + 60000);
  EXPECT_EQ(server.capturedCount("POST", kTurnPath), 6U);
  EXPECT_EQ(outbox->pendingCount(kSession), 1);
  EXPECT_EQ(appliedTurns(), 1U);

  EXPECT_TRUE(loop.run(controller->retryPending()));
  s = state();
  EXPECT_FALSE(s.interaction.pendingRetry);
  EXPECT_FALSE(s.interaction.turnInFlight);
  EXPECT_EQ(s.lifecycle.error, std::nullopt);
  EXPECT_EQ(outbox->pendingCount(kSession), 0);
  EXPECT_EQ(appliedTurns(), 2U);
  EXPECT_EQ(told("I wait for the tide."), 1U);

  // The session moves on elsewhere: the turn is stale, and the session is loaded again.
  {
    std::lock_guard lock(server.world().mutex);
    server.world().session(kSession)->turnHead = "turn-elsewhere";
  }
  const std::size_t snapshots = server.capturedCount("GET", "/api/v1/sessions/sess-harbour/player-snapshot");
  EXPECT_FALSE(loop.run(controller->send("I ring the bell.")));
  s = state();
  EXPECT_EQ(server.capturedCount("GET", "/api/v1/sessions/sess-harbour/player-snapshot"), snapshots + 1);
  ASSERT_TRUE(s.lifecycle.error && s.lifecycle.error->api());
  EXPECT_EQ(s.lifecycle.error->api()->code, "SESSION_TURN_STALE");
  EXPECT_FALSE(s.interaction.turnInFlight);
  EXPECT_FALSE(s.lifecycle.loadFailed);
  EXPECT_EQ(told("I ring the bell."), 0U);
  controller->dismissError();

  // The stream drops mid-turn after the backend committed it: the outbox sends the same
  // request again and gets the same answer; nothing is lost or doubled.
  const std::size_t entries = state().transcript.entries.size();
  EXPECT_TRUE(loop.run(controller->send("I climb the stair. #cut=2")));
  s = state();
  EXPECT_TRUE(endsWithScene(s));
  EXPECT_EQ(s.transcript.entries.size(), entries + 2);
  EXPECT_TRUE(s.transcript.provisionalSceneBlocks.empty());
  EXPECT_EQ(told("I climb the stair. #cut=2"), 1U);
  EXPECT_EQ(appliedTurns(), 3U);
  EXPECT_EQ(outbox->pendingCount(kSession), 0);

  // A reload now shows exactly what the backend holds.
  loop.run(controller->load());
  EXPECT_EQ(state().transcript.entries.size(), s.transcript.entries.size());
}

// Bounded soak: 200 turns against a backend that fails at random (refusals, streams cut
// after the turn was committed, slow frames within the deadlines). Every turn ends
// confirmed exactly once, directly or after being parked and retried.
TEST_F(SessionControllerLoopback, TwoHundredTurnsUnderRandomFailuresAreEachAppliedExactlyOnce) {
  loop.run(controller->load());
  ASSERT_FALSE(state().lifecycle.loadFailed);
  const auto scenesShown = [this] {
    std::size_t n = 0;
    for (const auto& e : state().transcript.entries) n += std::holds_alternative<TranscriptEntry::Scene>(e) ? 1 : 0;
    return n;
  };
  const std::size_t openingScenes = scenesShown();
  std::mt19937 random(19);
  const std::size_t kTurns = 200;
  std::size_t parked = 0;
  std::size_t confirmedDirectly = 0;
  for (std::size_t i = 0; i < kTurns; ++i) {
    std::string text = "Turn " + std::to_string(i) + ".";
    switch (random() % 6) {
      case 0: refuseTurns(500 + static_cast<int>(random() % 4), 1 + static_cast<int>(random() % 5)); break;
      case 1: text += " #cut=" + std::to_string(1 + random() % 6); break;
      case 2: text += " #pause=" + std::to_string(random() % 3); break;
      default: break;
    }
    if (loop.run(controller->send(text))) {
      ++confirmedDirectly;
    } else {
      ASSERT_TRUE(state().interaction.pendingRetry) << text;
      ++parked;
      ASSERT_TRUE(loop.run(controller->retryPending())) << text;
    }
    const SessionUiState s = state();
    ASSERT_FALSE(s.interaction.turnInFlight) << text;
    ASSERT_EQ(told(text), 1U) << text;
  }
  EXPECT_EQ(appliedTurns(), kTurns);
  EXPECT_EQ(confirmedDirectly + parked, kTurns);
  EXPECT_GT(parked, 0U);
  EXPECT_EQ(outbox->pendingCount(kSession), 0);
  EXPECT_EQ(scenesShown(), openingScenes + kTurns);
}

}  // namespace
}  // namespace talvora::integration

namespace talvora::integration {
namespace {

// The app stops with a turn parked and starts again on the same file. When the load's
// replay of it is refused again, it shows parked with the player's words and goes before
// anything newer; when the replay goes through, the transcript shown is the backend's.
TEST_F(SessionControllerLoopback, ATurnParkedAcrossARestartIsShownAndSentBeforeAnythingNewer) {
  loop.run(controller->load());
  refuseTurns(503, 5);
  EXPECT_FALSE(loop.run(controller->send("I knock.")));
  ASSERT_EQ(outbox->pendingCount(kSession), 1);

  restartApp();
  refuseTurns(503, 1);
  loop.run(controller->load());
  SessionUiState s = state();
  EXPECT_TRUE(s.interaction.turnInFlight);
  EXPECT_TRUE(s.interaction.pendingRetry);
  EXPECT_TRUE(s.lifecycle.error);
  ASSERT_FALSE(s.transcript.entries.empty());
  EXPECT_EQ(s.transcript.entries.items().back(),
            TranscriptEntry(TranscriptEntry::User{s.transcript.entries.items().back().key(), "I knock."}));
  EXPECT_FALSE(loop.run(controller->send("Something newer.")));
  EXPECT_TRUE(loop.run(controller->retryPending()));
  EXPECT_TRUE(loop.run(controller->send("Something newer.")));  // the head follows the retried turn
  EXPECT_EQ(told("I knock."), 1U);
  EXPECT_EQ(told("Something newer."), 1U);
  EXPECT_EQ(shownTranscript(), serverTranscript());

  refuseTurns(503, 5);
  EXPECT_FALSE(loop.run(controller->send("I wait.")));
  restartApp();
  loop.run(controller->load());  // its replay is answered now
  EXPECT_FALSE(state().interaction.turnInFlight);
  EXPECT_EQ(told("I wait."), 1U);
  EXPECT_EQ(shownTranscript(), serverTranscript());
  EXPECT_EQ(outbox->pendingCount(kSession), 0);
  EXPECT_EQ(appliedTurns(), 3U);
}

// A backend that takes the turn and then falls silent mid-stream: once the connection has
// been silent for the client's limit each attempt fails, the turn is parked with its words
// shown and Retry offered exactly while its row waits, and the retry plays it once.
TEST_F(SessionControllerLoopback, ATurnWhoseStreamFallsSilentIsParkedAndOfferedForRetry) {
  controller.reset();
  cache.reset();
  outbox.reset();
  client = core::network::talvoraHttpClient(
      std::make_shared<platform::http::CurlEngine>(), core::common::BuildEnvironment{.apiBaseUrl = server.baseUrl()},
      std::make_shared<core::network::testing::FixedLocale>("en"), [](platform::http::HttpClient& c) {
        // The app's limit is minutes; the behaviour is the same.
        c.addSendInterceptor([](platform::http::HttpRequest r, platform::http::HttpSender next) {
          r.timeouts.socketMillis = 300;
          return next(std::move(r));
        });
      });
  api = std::make_unique<core::network::SessionsApi>(client);
  restartApp();
  loop.run(controller->load());

  DevReply silent = DevReply::text(200, "text/event-stream", "");
  silent.chunks = {{0, "event: delta\ndata: {\"block_index\":0,\"text\":\"The door \"}\n\n"}};
  silent.ending = tools::devserver::DevEnding::Stall;
  server.routes().script("POST", kTurnPath, std::vector<DevReply>(5, silent));
  EXPECT_FALSE(loop.run(controller->send("I listen at the door.")));
  SessionUiState s = state();
  EXPECT_TRUE(s.interaction.pendingRetry);
  EXPECT_TRUE(s.interaction.turnInFlight);
  EXPECT_TRUE(s.transcript.provisionalSceneBlocks.empty());
  ASSERT_FALSE(s.transcript.entries.empty());
  EXPECT_EQ(s.transcript.entries.items().back(),
            TranscriptEntry(TranscriptEntry::User{s.transcript.entries.items().back().key(), "I listen at the door."}));
  EXPECT_EQ(server.capturedCount("POST", kTurnPath), 5U);
  EXPECT_EQ(outbox->pendingCount(kSession), 1);
  EXPECT_EQ(told("I listen at the door."), 0U);

  EXPECT_TRUE(loop.run(controller->retryPending()));
  s = state();
  EXPECT_FALSE(s.interaction.pendingRetry);
  EXPECT_FALSE(s.interaction.turnInFlight);
  EXPECT_EQ(outbox->pendingCount(kSession), 0);
  EXPECT_EQ(told("I listen at the door."), 1U);
  EXPECT_EQ(shownTranscript(), serverTranscript());
}

TEST_F(SessionControllerLoopback, ATurnThatCannotBeStoredOnAFullDatabaseIsRolledBackAndTheNextOneGoes) {
  playThroughAFullDisk([this] { driver->execute("PRAGMA max_page_count = 1"); },  // no bigger than it is
                       [this] { driver->execute("PRAGMA max_page_count = 1073741823"); });
}

// The database on a small file system of its own, which the test fills to the last byte.
class SessionControllerOnASmallDisk : public SessionControllerLoopback {
 protected:
  void SetUp() override {
    if (::mount("tmpfs", mountPoint.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m") != 0) {
      GTEST_SKIP() << "no file system of its own may be mounted here: " << std::strerror(errno);
    }
    mounted = true;
    SessionControllerLoopback::SetUp();
  }
  void TearDown() override {
    controller.reset();
    cache.reset();
    outbox.reset();
    db.reset();
    driver.reset();
    if (mounted) ::umount2(mountPoint.path().c_str(), MNT_DETACH);
  }
  std::filesystem::path dataDir() override { return mountPoint.path(); }

  void fillDisk() {
    std::ofstream filler(mountPoint / "filler", std::ios::binary);
    const std::string chunk(64 * 1024, 'x');
    while (filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size())) && filler.flush()) {}
  }

  talvora::testing::TempDir mountPoint;
  bool mounted = false;
};

TEST_F(SessionControllerOnASmallDisk, ATurnThatCannotBeStoredOnAFullDiskIsRolledBackAndTheNextOneGoes) {
  playThroughAFullDisk([this] { fillDisk(); }, [this] { std::filesystem::remove(mountPoint / "filler"); });
}

}  // namespace
}  // namespace talvora::integration
