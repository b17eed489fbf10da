// Enqueue-and-confirm of turns: the driver's cached statements against bare prepared
// sqlite3 statements on the same kind of file (WAL, busy time-out 5000 ms).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/bare_outbox.hpp"

#include "platform/sql/sql.hpp"

namespace sql = talvora::platform::sql;

namespace {

using talvora::bench::kOutboxCreateTable;
using talvora::bench::kOutboxDelete;
using talvora::bench::kOutboxInsert;
constexpr std::string_view kTables[] = {"turn_outbox"};
// The 4 equals the number of values bound for the insert, at indices 0 to 3; the delete below
// binds one. A change to either binding lambda has to keep these in step.
constexpr sql::StatementInfo kInsertInfo{1, kOutboxInsert, 4, kTables, "insertTurn"};
constexpr sql::StatementInfo kDeleteInfo{2, kOutboxDelete, 1, kTables, "deleteConfirmed"};
const std::string kPayload = R"({"content":"I open the door.","request_id":"00000000-0000-4000-8000-000000000000"})";

class OutboxSchema : public sql::Schema {
 public:
  std::int64_t version() const override { return 1; }
  void create(sql::Driver& driver) const override { driver.execute(kOutboxCreateTable); }
  // Empty because version 1 is the only one, so there is no older layout to convert.
  void migrate(sql::Driver&, std::int64_t, std::int64_t, std::span<const sql::AfterVersion>) const override {}
};

std::string requestId(int i) { return "req-" + std::to_string(i); }

void DriverEnqueueAndConfirm(benchmark::State& state) {
  const int turns = static_cast<int>(state.range(0));
  talvora::bench::ScratchDir dir;
  OutboxSchema schema;
  sql::Driver driver(schema, dir.path / "outbox.db");
  // Runs ahead of the timed loop, so whatever the driver does for its first statement is not
  // measured.
  driver.execute("SELECT 1");
  for (auto _ : state) {
    for (int i = 0; i < turns; ++i) {
      const std::string id = requestId(i);
      auto insert = [&](sql::Statement& s) {
        s.bindText(0, id);
        s.bindText(1, "session-1");
        s.bindText(2, kPayload);
        // Needs 64 bits: turn 3 binds 1700000000003, far beyond a 32-bit integer.
        s.bindInt64(3, 1700000000000 + i);
      };
      driver.execute(kInsertInfo, insert);
      driver.notifyListeners(kTables);
      auto remove = [&](sql::Statement& s) { s.bindText(0, id); };
      driver.execute(kDeleteInfo, remove);
      driver.notifyListeners(kTables);
    }
  }
  // One item is a whole turn, insert and delete with both notifications: 3 iterations of 10000
  // turns count as 30000 items.
  state.SetItemsProcessed(state.iterations() * turns);
}

void BareSqliteEnqueueAndConfirm(benchmark::State& state) {
  // The ids are stored because the lambda below returns a reference; returning requestId(i)
  // directly would leave it dangling.
  std::vector<std::string> ids;
  for (int i = 0; i < state.range(0); ++i) ids.push_back(requestId(i));
  talvora::bench::runBareOutboxEnqueueAndConfirm(
      state, static_cast<int>(state.range(0)), false, [&ids](int i) -> const std::string& { return ids[i]; },
      [](int) -> const std::string& { return kPayload; });
}

}  // namespace

// Both benchmarks take the same argument so their times compare directly: 50 ms an iteration would
// mean 5 microseconds a turn.
BENCHMARK(DriverEnqueueAndConfirm)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BareSqliteEnqueueAndConfirm)->Arg(10000)->Unit(benchmark::kMillisecond);
