// Enqueue-and-confirm of turns through the outbox's own SQL path (the request written as
// its JSON payload into the app's database, then deleted as confirmed) against the same
// inserts and deletes as bare prepared sqlite3 statements on a WAL file with the same
// table and index. The ratio of the two is the outbox's overhead.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/bare_outbox.hpp"
#include "core/database/database.hpp"
#include "core/network/talvora_json.hpp"
#include "core/session/outbox_rows.hpp"
#include "core/session/request_id.hpp"

namespace {

using namespace talvora;

constexpr int kTurns = 10000;
constexpr std::int64_t kEpoch = 1'700'000'000'000;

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
  bench::ScratchDir dir;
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
  bench::runBareOutboxEnqueueAndConfirm(
      state, kTurns, true, [&t](int i) -> const std::string& { return t.requests[i].requestId; },
      [&t](int i) -> const std::string& { return t.payloads[i]; });
}

}  // namespace

BENCHMARK(OutboxEnqueueAndConfirm)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BareSqliteEnqueueAndConfirm)->Unit(benchmark::kMillisecond)->MinTime(2.0);
