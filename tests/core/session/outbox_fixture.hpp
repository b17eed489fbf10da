/*
 * Supplies canned backend answers and a harness that submits turns and lets a test inspect what
 * followed. A test queues answers on engine and calls submit, which runs the task on the loop; the
 * posted requests, outbox rows and recorded waits can then be read back. Waits pass on the loop's
 * virtual clock, while the outbox takes its epoch time from epochNow, which a wait does not move.
 */
#pragma once
// The turn outbox over a real database file, the real SessionsApi and the scripted HTTP
// engine, on virtual time.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/common/build_environment.hpp"
#include "core/network/sessions_api.hpp"
#include "core/network/talvora_http_client.hpp"
#include "core/network/talvora_json.hpp"
#include "core/session/turn_outbox.hpp"
#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/async/worker_pool.hpp"
#include "platform/http/testing/fake_http_engine.hpp"
#include "tests/core/database/database_fixture.hpp"
#include "tests/core/network/fixed_locale.hpp"

namespace talvora::core::session::testing {

namespace http = platform::http;
using http::testing::FakeAnswer;

inline constexpr std::int64_t kStartEpochMillis = 1'700'000'000'000;

// A scene that satisfies the contract.
inline const std::string kSceneJson =
    R"({"schema_version":1,"blocks":[{"block_id":"b1","type":"narration","text":"Rain on the glass."}],)"
    R"("interaction":{"can_continue":true,"decision_required":false,"stop_reason":null}})";

// head goes between quotes unescaped, so it must need no JSON escaping; scene is spliced in raw,
// so it has to be a complete JSON value.
inline std::string turnData(const std::string& head, const std::string& scene = kSceneJson) {
  return R"({"turn_head":")" + head + R"(","response":{"content":"ok","scene":)" + scene + "}}";
}

inline FakeAnswer confirmed(const std::string& head = "head-1") {
  return FakeAnswer::json(200, R"({"success":true,"data":)" + turnData(head) + "}");
}

inline FakeAnswer refused(std::int32_t status, const std::string& code, std::optional<bool> retry = std::nullopt,
                          const std::string& message = "refused") {
  // The error object stays open so that retry can be appended; the final "}}" closes it and the
  // envelope. Without a value the key is absent, which is not the same as "retry":false.
  std::string error = R"({"code":")" + code + R"(","message":")" + message + R"(")";
  if (retry) error += std::string(R"(,"retry":)") + (*retry ? "true" : "false");
  return FakeAnswer::json(status, R"({"success":false,"error":)" + error + "}}");
}

// The blank line ends the frame. The "data: " prefix is written once, so data has to be a single
// line.
inline std::string sseFrame(const std::string& event, const std::string& data) {
  return "event: " + event + "\ndata: " + data + "\n\n";
}

class CountingFlushScheduler final : public OutboxFlushScheduler {
 public:
  void scheduleFlush() override { ++calls; }
  int calls = 0;
};

struct OutboxHarness {
  explicit OutboxHarness(std::vector<std::int64_t> backoff = TurnOutbox::defaultBackoffMs())
      : outbox(store.db, api, std::move(backoff), recordingDelay(), clock(), pool, flush) {}

  // Records each wait and waits that long on the loop's virtual clock.
  TurnOutbox::DelayFn recordingDelay() {
    return [this](std::int64_t ms) { return waitAndRecord(&waits, ms); };
  }
  // As a static coroutine it keeps its arguments in its own frame, so it does not depend on the
  // lambda from recordingDelay outliving the suspension.
  static platform::async::Task<void> waitAndRecord(std::vector<std::int64_t>* waits, std::int64_t ms) {
    waits->push_back(ms);
    co_await platform::async::delayMillis(ms);
  }
  TurnOutbox::Clock clock() {
    // Loads epochNow at each call, so a time stored by a test between turns takes effect.
    return [this] { return epochNow.load(); };
  }

  std::vector<http::testing::CapturedRequest> requests() const { return engine->requests(); }
  model::TurnRequestDto postedTurn(std::size_t index) const {
    return network::TalvoraJson::decode<model::TurnRequestDto>(requests().at(index).request.body);
  }
  std::optional<database::Turn_outbox> row(const std::string& requestId) {
    return store.db.outboxQueries().byRequestId(requestId).executeAsOneOrNull();
  }
  std::vector<database::Turn_outbox> parked() { return store.db.outboxQueries().pendingAll().executeAsList(); }

  // The loop needs a result type with a default value.
  static platform::async::Task<std::optional<TurnResult>> optionalResult(platform::async::Task<TurnResult> task) {
    co_return co_await std::move(task);
  }
  TurnResult run(platform::async::Task<TurnResult> task) { return *loop.run(optionalResult(std::move(task))); }

  TurnResult submit(const std::string& sessionId, std::optional<std::string> content = "I open the door.") {
    return run(outbox.submit(sessionId, std::move(content), std::nullopt, std::nullopt));
  }

  talvora::testing::TempDir dir;
  database::testing::OpenDatabase store{dir.path()};
  platform::async::testing::VirtualTimeLoop loop;
  std::shared_ptr<http::testing::FakeHttpEngine> engine = std::make_shared<http::testing::FakeHttpEngine>();
  std::shared_ptr<http::HttpClient> client =
      network::talvoraHttpClient(engine, common::BuildEnvironment{.apiBaseUrl = "https://backend.test"},
                                 std::make_shared<network::testing::FixedLocale>("en"));
  network::SessionsApi api{client};
  platform::async::WorkerPool pool{2};
  std::atomic<std::int64_t> epochNow{kStartEpochMillis};  // the clock also runs on the pool
  CountingFlushScheduler flush;
  std::vector<std::int64_t> waits;
  // Declared last because it is built from the members above. It is also destroyed first, while
  // waits and epochNow, which its callbacks reach through the harness, still exist.
  TurnOutbox outbox;
};

}  // namespace talvora::core::session::testing
