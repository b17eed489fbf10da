// Enqueue-and-confirm of turns through the outbox's own SQL path (the request written as
// its JSON payload into the app's database, then deleted as confirmed) against the same
// inserts and deletes as bare prepared sqlite3 statements on a WAL file with the same
// table and index. The ratio of the two is the outbox's overhead.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/database/database.hpp"
#include "core/network/talvora_json.hpp"
#include "core/session/outbox_rows.hpp"
#include "core/session/request_id.hpp"

namespace {

using namespace talvora;

constexpr int kTurns = 10000;
constexpr std::int64_t kEpoch = 1'700'000'000'000;

constexpr const char* kCreateTable =
    "CREATE TABLE turn_outbox (request_id TEXT NOT NULL PRIMARY KEY, session_id TEXT NOT NULL, "
    "payload_json TEXT NOT NULL, state TEXT NOT NULL DEFAULT 'PENDING', attempts INTEGER NOT NULL DEFAULT 0, "
    "last_error_code TEXT, created_at INTEGER NOT NULL)";
constexpr const char* kCreateIndex = "CREATE INDEX turn_outbox_session_state ON turn_outbox(session_id, state)";
constexpr const char* kInsert =
    "INSERT INTO turn_outbox(request_id, session_id, payload_json, state, attempts, created_at)\n"
    "VALUES (?, ?, ?, 'PENDING', 0, ?)";
constexpr const char* kDelete = "DELETE FROM turn_outbox WHERE request_id = ?";

struct ScratchDir {
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvora-outbox-bench-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

// The turns both variants write: the same ids and payload texts.
struct Turns {
  Turns() {
    for (int i = 0; i < kTurns; ++i) {
      core::model::TurnRequestDto request{.content = "I open the door and step into the rain.",
                                          .requestId = core::session::randomRequestId(),
                                          .expectedTurnHead = "6f1c2b9e-3d4a-4b5c-8d6e-7f8091a2b3c4"};
      payloads.push_back(core::network::TalvoraJson::encode(request));
      requests.push_back(std::move(request));
    }
  }
  std::vector<core::model::TurnRequestDto> requests;
  std::vector<std::string> payloads;
};

const Turns& turns() {
  static const Turns instance;
  return instance;
}

void OutboxEnqueueAndConfirm(benchmark::State& state) {
  const Turns& t = turns();
  ScratchDir dir;
  auto driver = core::database::DriverFactory(dir.path).createDriver();
  core::database::database::TalvoraDatabaseImpl db(*driver);
  const core::session::OutboxRows rows(db);
  rows.countParkedAll();  // opens and creates the file outside the timing
  for (auto _ : state) {
    for (int i = 0; i < kTurns; ++i) {
      rows.insert("session-1", t.requests[i], kEpoch + i);
      rows.deleteConfirmed(t.requests[i].requestId);
    }
  }
  state.SetItemsProcessed(state.iterations() * kTurns);
}

void BareSqliteEnqueueAndConfirm(benchmark::State& state) {
  const Turns& t = turns();
  ScratchDir dir;
  sqlite3* db = nullptr;
  sqlite3_open_v2((dir.path / "outbox.db").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, kCreateTable, nullptr, nullptr, nullptr);
  sqlite3_exec(db, kCreateIndex, nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* remove = nullptr;
  sqlite3_prepare_v3(db, kInsert, -1, SQLITE_PREPARE_PERSISTENT, &insert, nullptr);
  sqlite3_prepare_v3(db, kDelete, -1, SQLITE_PREPARE_PERSISTENT, &remove, nullptr);
  for (auto _ : state) {
    for (int i = 0; i < kTurns; ++i) {
      const std::string& id = t.requests[i].requestId;
      const std::string& payload = t.payloads[i];
      sqlite3_bind_text(insert, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, "session-1", 9, SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, payload.data(), static_cast<int>(payload.size()), SQLITE_STATIC);
      sqlite3_bind_int64(insert, 4, kEpoch + i);
      if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("insert failed");
      sqlite3_reset(insert);
      sqlite3_bind_text(remove, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
      if (sqlite3_step(remove) != SQLITE_DONE) state.SkipWithError("delete failed");
      sqlite3_reset(remove);
    }
  }
  sqlite3_finalize(insert);
  sqlite3_finalize(remove);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kTurns);
}

}  // namespace

BENCHMARK(OutboxEnqueueAndConfirm)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BareSqliteEnqueueAndConfirm)->Unit(benchmark::kMillisecond)->MinTime(2.0);
