/*
 * Sixteen coroutines increment one database row through a pool of four threads, and the final
 * count shows whether any increment was lost. Each increment is a read and a write in one
 * transaction, run as a single step on a worker. Between steps a coroutine waits on the
 * virtual-time loop, so the others get their turn.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/async/async.hpp"
#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/sql/sql.hpp"
#include "tests/platform/sql/sqlite_files.hpp"

namespace talvora::platform::sql {
namespace {

namespace async = talvora::platform::async;

// One table with a single row, id 1, starting at 0; both statements below rely on that row being
// there.
class CounterSchema : public Schema {
 public:
  std::int64_t version() const override { return 1; }
  void create(Driver& driver) const override {
    driver.execute("CREATE TABLE counter (id INTEGER PRIMARY KEY, value INTEGER NOT NULL)");
    driver.execute("INSERT INTO counter(id, value) VALUES (1, 0)");
  }
  void migrate(Driver&, std::int64_t, std::int64_t, std::span<const AfterVersion>) const override {}
};

constexpr StatementInfo kRead{1, "SELECT value FROM counter WHERE id = 1", 0, {}, "read"};
constexpr StatementInfo kWrite{2, "UPDATE counter SET value = ? WHERE id = 1", 1, {}, "write"};

std::int64_t readCounter(Driver& driver) {
  auto read = [](Cursor& cursor) {
    cursor.next();
    return cursor.requireInt64(0);
  };
  return driver.executeQuery(kRead, {}, read);
}

// Read-modify-write inside a transaction, with a joined inner one: lost updates would show
// if two workers ever shared the writer or a transaction ran in pieces.
void increment(Driver& driver) {
  driver.transaction(Enclosing::Join, [&] {
    const auto value = readCounter(driver);
    driver.transaction(Enclosing::Join, [&] {
      // Parameters are numbered from 0 here.
      auto bind = [&](Statement& statement) { statement.bindInt64(0, value + 1); };
      driver.execute(kWrite, bind);
    });
  });
}

TEST(DriverWithCoroutines, TransactionsStayWholeWhileCoroutinesHopBetweenWorkerThreads) {
  talvora::testing::TempDir dir;
  CounterSchema schema;
  Driver driver(schema, dir / "counter.db");
  async::WorkerPool pool(4);
  async::testing::VirtualTimeLoop loop;

  auto worker = [](Driver& driver, async::WorkerPool& pool, int rounds) -> async::Task<void> {
    for (int i = 0; i < rounds; ++i) {
      auto step = [&driver] { increment(driver); };
      // The whole transaction runs inside one step. A co_await within it could resume on another
      // thread, while the transaction belongs to the thread that opened it.
      co_await async::onWorker(pool, step);
      co_await async::delayMillis(1);
    }
  };
  auto all = [&]() -> async::Task<void> {
    auto scope = co_await async::TaskScope::current();
    // The worker lambda captures nothing and takes the driver and pool as parameters, so its
    // coroutines do not depend on a closure that might be gone.
    for (int i = 0; i < 16; ++i) scope->launch(worker(driver, pool, 25));
    co_await scope->join();
  };
  loop.run(all());
  // 16 coroutines of 25 rounds make 400; two increments that read the same value would leave it
  // lower.
  EXPECT_EQ(readCounter(driver), 16 * 25);
}

}  // namespace
}  // namespace talvora::platform::sql
