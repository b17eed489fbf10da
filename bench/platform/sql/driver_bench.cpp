// Enqueue-and-confirm of turns: the driver's cached statements against bare prepared
// sqlite3 statements on the same kind of file (WAL, busy time-out 5000 ms).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/sql/sql.hpp"

namespace sql = talvora::platform::sql;

namespace {

constexpr const char* kCreate =
    "CREATE TABLE turn_outbox (request_id TEXT NOT NULL PRIMARY KEY, session_id TEXT NOT NULL, "
    "payload_json TEXT NOT NULL, state TEXT NOT NULL DEFAULT 'PENDING', attempts INTEGER NOT NULL DEFAULT 0, "
    "last_error_code TEXT, created_at INTEGER NOT NULL)";
constexpr const char* kInsert =
    "INSERT INTO turn_outbox(request_id, session_id, payload_json, state, attempts, created_at)\n"
    "VALUES (?, ?, ?, 'PENDING', 0, ?)";
constexpr const char* kDelete = "DELETE FROM turn_outbox WHERE request_id = ?";
constexpr std::string_view kTables[] = {"turn_outbox"};
constexpr sql::StatementInfo kInsertInfo{1, kInsert, 4, kTables, "insertTurn"};
constexpr sql::StatementInfo kDeleteInfo{2, kDelete, 1, kTables, "deleteConfirmed"};
const std::string kPayload = R"({"content":"I open the door.","request_id":"00000000-0000-4000-8000-000000000000"})";

class OutboxSchema : public sql::Schema {
 public:
  std::int64_t version() const override { return 1; }
  void create(sql::Driver& driver) const override { driver.execute(kCreate); }
  void migrate(sql::Driver&, std::int64_t, std::int64_t, std::span<const sql::AfterVersion>) const override {}
};

struct ScratchDir {
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvora-bench-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

std::string requestId(int i) { return "req-" + std::to_string(i); }

void DriverEnqueueAndConfirm(benchmark::State& state) {
  const int turns = static_cast<int>(state.range(0));
  ScratchDir dir;
  OutboxSchema schema;
  sql::Driver driver(schema, dir.path / "outbox.db");
  driver.execute("SELECT 1");
  for (auto _ : state) {
    for (int i = 0; i < turns; ++i) {
      const std::string id = requestId(i);
      auto insert = [&](sql::Statement& s) {
        s.bindText(0, id);
        s.bindText(1, "session-1");
        s.bindText(2, kPayload);
        s.bindInt64(3, 1700000000000 + i);
      };
      driver.execute(kInsertInfo, insert);
      driver.notifyListeners(kTables);
      auto remove = [&](sql::Statement& s) { s.bindText(0, id); };
      driver.execute(kDeleteInfo, remove);
      driver.notifyListeners(kTables);
    }
  }
  state.SetItemsProcessed(state.iterations() * turns);
}

void BareSqliteEnqueueAndConfirm(benchmark::State& state) {
  const int turns = static_cast<int>(state.range(0));
  ScratchDir dir;
  sqlite3* db = nullptr;
  sqlite3_open_v2((dir.path / "outbox.db").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                  nullptr);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
  sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* remove = nullptr;
  sqlite3_prepare_v3(db, kInsert, -1, SQLITE_PREPARE_PERSISTENT, &insert, nullptr);
  sqlite3_prepare_v3(db, kDelete, -1, SQLITE_PREPARE_PERSISTENT, &remove, nullptr);
  for (auto _ : state) {
    for (int i = 0; i < turns; ++i) {
      const std::string id = requestId(i);
      sqlite3_bind_text(insert, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, "session-1", 9, SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, kPayload.data(), static_cast<int>(kPayload.size()), SQLITE_STATIC);
      sqlite3_bind_int64(insert, 4, 1700000000000 + i);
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
  state.SetItemsProcessed(state.iterations() * turns);
}

}  // namespace

BENCHMARK(DriverEnqueueAndConfirm)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BareSqliteEnqueueAndConfirm)->Arg(10000)->Unit(benchmark::kMillisecond);
