// The player's side of the chaos soak, run as a child process so that it can be killed at
// any point: the session engine built as the app builds it (the controller's convenience
// constructor over the real HTTP client, the outbox and transcript cache on the app's
// database file), driven by one command per line on standard input:
//   load | send <text> | retry | dump | dismiss | full | room | quit
// Each command answers with one line (dump with its entries first); what the state does
// meanwhile is reported as it happens ("inflight", "streaming"), so that the soak can kill
// the process at a chosen moment.
//   soak_client <application-support> <api-base-url> <session-id> [--plant-lost-row]
// --plant-lost-row deletes the turn's outbox row before its answer comes: a planted fault
// the soak must catch. "full" leaves the database no room to grow, as a full file system
// does: its file may not grow past its pages, and ballast rows of another session fill
// the pages of the outbox's table and indexes. "room" gives the space back.

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "core/common/build_environment.hpp"
#include "core/common/locale_provider.hpp"
#include "core/database/database.hpp"
#include "core/database/database_location.hpp"
#include "core/network/sessions_api.hpp"
#include "core/network/talvora_http_client.hpp"
#include "core/session/outbox_flush_scheduler.hpp"
#include "core/session/transcript_cache.hpp"
#include "core/session/turn_outbox.hpp"
#include "feature/session/engine/session_player_controller.hpp"
#include "platform/async/time.hpp"
#include "platform/async/worker_pool.hpp"
#include "platform/http/curl_engine.hpp"
#include "platform/sql/cursor.hpp"
#include "platform/sql/driver.hpp"
#include "platform/sql/sql_error.hpp"

namespace {

using namespace talvora;
using feature::session::SessionUiState;
using feature::session::TranscriptEntry;
using platform::async::Task;

class EnglishLocale final : public core::common::LocaleProvider {
 public:
  std::string languageTag() const override { return "en"; }
};

// One line at a time, straight to the pipe: a kill loses nothing already reported.
void say(const std::string& line) {
  const std::string out = line + "\n";
  std::size_t at = 0;
  while (at < out.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, out.data() + at, out.size() - at);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

template <class T>
T runOn(boost::asio::io_context& io, Task<T> task) {
  std::exception_ptr failure;
  std::optional<T> result;
  bool done = false;
  boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T v) {
    failure = e;
    if (!e) result.emplace(std::move(v));
    done = true;
  });
  // The engines and the worker pool post back from their threads: the loop waits for them.
  io.restart();
  auto work = boost::asio::make_work_guard(io);
  while (!done) io.run_one();
  work.reset();
  io.poll();
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

Task<bool> loaded(feature::session::SessionPlayerController& controller) {
  co_await controller.load();
  co_return true;
}

std::string errorCode(const SessionUiState& s) {
  if (!s.lifecycle.error) return "-";
  if (const auto* api = s.lifecycle.error->api()) return api->code;
  return "network";
}

std::string flags(const SessionUiState& s) {
  return "pending=" + std::to_string(s.interaction.pendingRetry ? 1 : 0) +
         " inflight=" + std::to_string(s.interaction.turnInFlight ? 1 : 0) + " error=" + errorCode(s) +
         " loadFailed=" + std::to_string(s.lifecycle.loadFailed ? 1 : 0) +
         " status=" + s.lifecycle.sessionStatus.value_or("none") +
         " loading=" + std::to_string(s.lifecycle.loading ? 1 : 0) +
         " offline=" + std::to_string(s.lifecycle.offline ? 1 : 0) +
         " complete=" + std::to_string(s.progression.storyComplete ? 1 : 0);
}

// The transcript as the soak compares it with the backend's messages.
void dump(const SessionUiState& s) {
  for (const TranscriptEntry& e : s.transcript.entries) {
    if (const auto* user = std::get_if<TranscriptEntry::User>(&e)) {
      say("entry U " + user->text);
    } else if (const auto* scene = std::get_if<TranscriptEntry::Scene>(&e)) {
      say("entry S " + (scene->scene.blocks.empty() ? std::string() : scene->scene.blocks.front().text));
    }
  }
}

// The planted fault: every outbox row goes before the turn's request does.
void deleteOutboxRows(const std::filesystem::path& appSupport) {
  sqlite3* db = nullptr;
  const std::string file = core::database::databaseFile(appSupport).string();
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "DELETE FROM turn_outbox", nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);
}

constexpr const char* kBallastSession = "soak-ballast";

std::int64_t pragma(platform::sql::Driver& driver, const std::string& sql) {
  std::int64_t value = 0;
  // In a transaction, so that the writer's own connection runs it.
  driver.transaction(platform::sql::Enclosing::Refuse, [&] {
    value = driver.executeQuery(sql, [](platform::sql::Cursor& c) { return c.next() ? c.requireInt64(0) : 0; });
  });
  return value;
}

// Ballast rows, large ones first, until not even a small one fits; the number written.
std::size_t fillDatabase(platform::sql::Driver& driver) {
  pragma(driver, "PRAGMA max_page_count = " + std::to_string(pragma(driver, "PRAGMA page_count")));
  std::size_t rows = 0;
  for (const int bytes : {3000, 700, 150, 30, 1}) {
    for (;;) {
      try {
        driver.execute(
            "INSERT INTO turn_outbox(request_id, session_id, payload_json, state, attempts, created_at) "
            "VALUES (lower(hex(randomblob(18))), '" +
            std::string(kBallastSession) + "', hex(randomblob(" + std::to_string(bytes) + ")), 'FAILED', 0, " +
            std::to_string(platform::async::epochMillis()) + ")");
        ++rows;
      } catch (const platform::sql::SqlError&) {
        break;
      }
    }
  }
  return rows;
}

void makeRoom(platform::sql::Driver& driver) {
  driver.execute("DELETE FROM turn_outbox WHERE session_id = '" + std::string(kBallastSession) + "'");
  pragma(driver, "PRAGMA max_page_count = 1073741823");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: soak_client <application-support> <api-base-url> <session-id> [--plant-lost-row]\n";
    return 2;
  }
  const std::filesystem::path appSupport = argv[1];
  const std::string sessionId = argv[3];
  const bool plantLostRow = argc > 4 && std::string(argv[4]) == "--plant-lost-row";
  try {
    boost::asio::io_context io;
    auto driver = core::database::DriverFactory(appSupport).createDriver();
    core::database::database::TalvoraDatabaseImpl db(*driver);
    auto client = core::network::talvoraHttpClient(
        std::make_shared<platform::http::CurlEngine>(), core::common::BuildEnvironment{.apiBaseUrl = argv[2]},
        std::make_shared<EnglishLocale>(), [&](platform::http::HttpClient& c) {
          // The app's limit on a silent connection, a hundred times shorter as the back-off
          // is: an exchange that goes silent fails well inside the soak's wait for an answer.
          c.addSendInterceptor([](platform::http::HttpRequest request, platform::http::HttpSender next) {
            if (!request.timeouts.socketMillis)
              request.timeouts.socketMillis = core::network::kSocketTimeoutMillis / 100;
            return next(std::move(request));
          });
          if (!plantLostRow) return;
          c.addSendInterceptor([appSupport](platform::http::HttpRequest request, platform::http::HttpSender next) {
            if (request.method == platform::http::HttpMethod::Post && request.url.ends_with("/messages")) {
              deleteOutboxRows(appSupport);
            }
            return next(std::move(request));
          });
        });
    core::network::SessionsApi api(client);
    platform::async::WorkerPool pool(1);
    core::session::NoFlushScheduler noFlush;
    // The app's back-off, a hundred times faster: a parked turn takes under a second.
    core::session::TurnOutbox outbox(
        db, api, core::session::TurnOutbox::defaultBackoffMs(),
        [](std::int64_t ms) { return platform::async::delayMillis(ms / 100); }, platform::async::epochMillis, pool,
        noFlush);
    core::session::TranscriptCache cache(db, core::session::TranscriptCache::kDefaultMaxSessions,
                                         platform::async::epochMillis, pool);
    feature::session::SessionPlayerController controller(
        sessionId, api, outbox, &cache, std::string(argv[2]),
        []() -> Task<std::optional<std::string>> { co_return std::nullopt; });

    bool inFlight = false;
    bool streaming = false;
    const auto watch = controller.state().subscribe(io.get_executor(), [&](const SessionUiState& s) {
      if (s.interaction.turnInFlight != inFlight) {
        inFlight = s.interaction.turnInFlight;
        streaming = false;
        say(std::string("inflight ") + (inFlight ? "1" : "0"));
      }
      if (inFlight && !streaming && !s.transcript.provisionalSceneBlocks.empty()) {
        streaming = true;
        say("streaming");
      }
    });
    say("ready");

    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "quit") break;
      if (line == "load") {
        runOn(io, loaded(controller));
        say("loaded " + flags(controller.state().value()));
      } else if (line.rfind("send ", 0) == 0) {
        const bool ok = runOn(io, controller.send(line.substr(5)));
        say(std::string("sent ") + (ok ? "1 " : "0 ") + flags(controller.state().value()));
      } else if (line == "retry") {
        const bool ok = runOn(io, controller.retryPending());
        say(std::string("retried ") + (ok ? "1 " : "0 ") + flags(controller.state().value()));
      } else if (line == "dump") {
        const SessionUiState s = controller.state().value();
        dump(s);
        say("dumped " + flags(s));
      } else if (line == "full") {
        say("full " + std::to_string(fillDatabase(*driver)));
      } else if (line == "room") {
        makeRoom(*driver);
        say("room");
      } else if (line == "dismiss") {
        controller.dismissError();
        say("dismissed");
      } else {
        say("unknown " + line);
      }
    }
    return 0;
  } catch (const std::exception& e) {
    say(std::string("crashed ") + e.what());
    return 1;
  }
}
