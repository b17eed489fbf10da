// A turn parked while the backend is down survives closing the database and is confirmed
// by a replay from another process once the backend is back.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/common/build_environment.hpp"
#include "core/database/database.hpp"
#include "core/network/sessions_api.hpp"
#include "core/network/talvora_http_client.hpp"
#include "core/network/talvora_json.hpp"
#include "core/session/turn_outbox.hpp"
#include "platform/http/curl_engine.hpp"
#include "tests/core/network/fixed_locale.hpp"
#include "tests/integration/loopback.hpp"
#include "tests/platform/sql/sqlite_files.hpp"
#include "tools/devserver/dev_server.hpp"

// Shows that an undelivered turn lives on in the database file and can be delivered by another
// process. A first server is started and stopped only to obtain a port where nothing listens; a
// turn submitted there fails until the outbox gives up, and its request id is read from the stored
// row. The database is then closed, a second server starts, and a helper program replays the row
// against it. The id, expected head and text that arrive must equal those stored, which ties the
// two processes together.
extern char** environ;

namespace talvora::integration {
namespace {

using core::session::TurnOutbox;
using core::session::TurnResult;

// Runs the program without a shell and returns what it wrote to standard output, or
// fails the test when it does not exit with 0.
std::string runProcess(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output goes into the pipe. Standard error stays shared with the test, so the
  // helper's error message appears in the test's own output and not in the returned text.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end before reading, because read reports the end of the stream only
  // once no write end is open. Otherwise the loop below would hang after the child exits.
  close(out[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(out[0]);
  if (spawned != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  // Waiting comes after the pipe is drained: a child blocked on a full pipe would never exit.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  return text;
}

platform::async::Task<std::optional<TurnResult>> park(TurnOutbox& outbox) {
  co_await outbox.synchronizeTurnHead("sess-harbour", "turn-sess-harbour-3");
  co_return co_await outbox.submit("sess-harbour", "I light the lamp.", std::nullopt, std::nullopt);
}

// Stands in for the back-off wait and ends at once, so the repeated attempts cost no real time.
platform::async::Task<void> noWait(std::int64_t) { co_return; }

TEST(OutboxDurability, ATurnParkedWhileTheBackendIsDownIsConfirmedByAReplayInANewProcess) {
  talvora::testing::TempDir appSupport;
  std::uint16_t port = 0;
  {
    tools::devserver::DevServer probe;
    probe.start();
    port = probe.port();
  }  // stopped: nothing listens on the port now

  std::string requestId;
  {
    auto driver = core::database::DriverFactory(appSupport.path()).createDriver();
    core::database::database::TalvoraDatabaseImpl db(*driver);
    auto client = core::network::talvoraHttpClient(
        std::make_shared<platform::http::CurlEngine>(),
        core::common::BuildEnvironment{.apiBaseUrl = "http://127.0.0.1:" + std::to_string(port)},
        std::make_shared<core::network::testing::FixedLocale>("en"));
    core::network::SessionsApi api(client);
    platform::async::WorkerPool pool(1);
    core::session::NoFlushScheduler noFlush;
    TurnOutbox outbox(db, api, TurnOutbox::defaultBackoffMs(), noWait, platform::async::epochMillis, pool, noFlush);

    const std::optional<TurnResult> result = runReal(park(outbox));

    ASSERT_TRUE(result && result->errorOrNull() && result->errorOrNull()->network());
    const auto rows = db.outboxQueries().pendingAll().executeAsList();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, "RETRYING");
    // Four back-off waits separate five attempts.
    EXPECT_EQ(rows[0].attempts, 5);
    EXPECT_EQ(rows[0].last_error_code, "CONNECT_FAILED");
    requestId = rows[0].request_id;
    // Closed before the helper starts, so the helper finds the turn through the file alone.
    driver->close();
  }

  // Back on a port of its own: a stored turn does not know where it goes.
  tools::devserver::DevServer server;
  server.start();
  const std::string output =
      runProcess({TALVORA_OUTBOX_REPLAY_HELPER, appSupport.path().string(), server.baseUrl(), "sess-harbour"});

  EXPECT_EQ(output, "ok turn-sess-harbour-4\nparked 0\n");
  std::vector<tools::devserver::DevRequest> turns;
  for (const auto& request : server.captured()) {
    if (request.path == "/api/v1/sessions/sess-harbour/messages") turns.push_back(request);
  }
  ASSERT_EQ(turns.size(), 1u);
  const auto sent = core::network::TalvoraJson::decode<core::model::TurnRequestDto>(turns[0].body);
  // The replay reuses the stored id and makes no new one, so the backend can recognise a repeated
  // turn.
  EXPECT_EQ(sent.requestId, requestId);
  EXPECT_EQ(sent.expectedTurnHead, "turn-sess-harbour-3");
  EXPECT_EQ(sent.content, "I light the lamp.");
}

}  // namespace
}  // namespace talvora::integration
