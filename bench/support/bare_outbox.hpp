/*
 * Times a bare SQLite insert followed by the delete of the same row, as a floor to compare an
 * outbox against. The run opens a fresh database in a scratch folder, prepares both statements
 * once, then reuses them for every turn. No transaction is opened around them, so each statement
 * commits on its own. The table is empty again after each turn, which lets later iterations reuse
 * the same ids.
 */
#pragma once
// The reference the outbox benchmarks measure against: the outbox table's inserts and
// deletes as bare prepared sqlite3 statements on a WAL file (busy time-out 5000 ms).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace talvora::bench {

inline constexpr const char* kOutboxCreateTable =
    "CREATE TABLE turn_outbox (request_id TEXT NOT NULL PRIMARY KEY, session_id TEXT NOT NULL, "
    "payload_json TEXT NOT NULL, state TEXT NOT NULL DEFAULT 'PENDING', attempts INTEGER NOT NULL DEFAULT 0, "
    "last_error_code TEXT, created_at INTEGER NOT NULL)";
inline constexpr const char* kOutboxCreateIndex =
    "CREATE INDEX turn_outbox_session_state ON turn_outbox(session_id, state)";
inline constexpr const char* kOutboxInsert =
    "INSERT INTO turn_outbox(request_id, session_id, payload_json, state, attempts, created_at)\n"
    "VALUES (?, ?, ?, 'PENDING', 0, ?)";
inline constexpr const char* kOutboxDelete = "DELETE FROM turn_outbox WHERE request_id = ?";

// A temporary folder, removed with everything in it.
struct ScratchDir {
  ScratchDir() {
    // mkdtemp overwrites the six X's in place, so it needs a writable buffer; path copies the
    // result before that buffer goes.
    std::string pattern = (std::filesystem::temp_directory_path() / "talvora-bench-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

// Enqueues and confirms `turns` turns per iteration; idOf(i) and payloadOf(i) give the
// texts of turn i (they must stay alive while bound).
template <class IdOf, class PayloadOf>
void runBareOutboxEnqueueAndConfirm(benchmark::State& state, int turns, bool withIndex, IdOf idOf,
                                    PayloadOf payloadOf) {
  // Declared first so that the folder is removed last, after the database in it is closed.
  ScratchDir dir;
  sqlite3* db = nullptr;
  sqlite3_open_v2((dir.path / "outbox.db").c_str(), &db,
                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, kOutboxCreateTable, nullptr, nullptr, nullptr);
  // With the index, each insert and delete has a second index to maintain besides the primary
  // key's.
  if (withIndex) sqlite3_exec(db, kOutboxCreateIndex, nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* remove = nullptr;
  sqlite3_prepare_v3(db, kOutboxInsert, -1, SQLITE_PREPARE_PERSISTENT, &insert, nullptr);
  sqlite3_prepare_v3(db, kOutboxDelete, -1, SQLITE_PREPARE_PERSISTENT, &remove, nullptr);
  for (auto _ : state) {
    for (int i = 0; i < turns; ++i) {
      const std::string& id = idOf(i);
      const std::string& payload = payloadOf(i);
      sqlite3_bind_text(insert, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, "session-1", 9, SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, payload.data(), static_cast<int>(payload.size()), SQLITE_STATIC);
      // The times differ by turn: i = 3 stores 1700000000003.
      sqlite3_bind_int64(insert, 4, std::int64_t{1'700'000'000'000} + i);
      if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("insert failed");
      // A stepped statement must be reset before it can take new bindings in the next turn.
      sqlite3_reset(insert);
      sqlite3_bind_text(remove, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
      if (sqlite3_step(remove) != SQLITE_DONE) state.SkipWithError("delete failed");
      sqlite3_reset(remove);
    }
  }
  // Both statements are finalized first, since sqlite3_close refuses a connection that still has
  // some.
  sqlite3_finalize(insert);
  sqlite3_finalize(remove);
  sqlite3_close(db);
  // An item is one insert and delete pair: 10 iterations of 100 turns count as 1000.
  state.SetItemsProcessed(state.iterations() * turns);
}

}  // namespace talvora::bench
