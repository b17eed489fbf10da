// Replays of parked turns, the counts, the purge of old failures and the logout wipe.
#include <utility>

#include "core/session/turn_outbox.hpp"

namespace talvora::core::session {

void TurnOutbox::purgeExpiredFailures() const {
  // Aged from the enqueue time; parked rows are never purged.
  rows_.deleteFailedOlderThan(nowEpochMillis_() - kFailedRowLifetimeMs);
}

std::vector<ParkedTurn> TurnOutbox::readParked(const std::optional<std::string>& sessionId) const {
  purgeExpiredFailures();
  // Read and decoded whole before anything is sent: an unreadable row stops the replay
  // before it changes any row.
  return rows_.parked(sessionId);
}

platform::async::Task<std::vector<TurnResult>> TurnOutbox::replayPending(std::string sessionId) {
  affinity_.check();
  const std::uint64_t wipe = wipes_;
  auto read = [this, sessionId] { return readParked(sessionId); };
  std::vector<ParkedTurn> parked = co_await platform::async::onWorker(ioDispatcher_, read);

  std::vector<TurnResult> results;
  results.reserve(parked.size());
  for (ParkedTurn& turn : parked) {
    Callbacks plain;
    const SendPolicy once{.maxRetries = 0};
    TurnResult result = co_await send(wipe, sessionId, std::move(turn.request), once, std::move(plain));
    results.push_back(std::move(result));
  }
  co_return results;
}

platform::async::Task<std::vector<model::TurnRequestDto>> TurnOutbox::parkedTurns(std::string sessionId) {
  affinity_.check();
  auto read = [this, sessionId] { return rows_.parked(sessionId); };
  std::vector<ParkedTurn> parked = co_await platform::async::onWorker(ioDispatcher_, read);
  std::vector<model::TurnRequestDto> requests;
  requests.reserve(parked.size());
  for (ParkedTurn& turn : parked) requests.push_back(std::move(turn.request));
  co_return requests;
}

platform::async::Task<OutboxFlushResult> TurnOutbox::replayAllPending() {
  affinity_.check();
  const std::uint64_t wipe = wipes_;
  auto read = [this] { return readParked(std::nullopt); };
  std::vector<ParkedTurn> parked = co_await platform::async::onWorker(ioDispatcher_, read);

  std::int32_t sent = 0;
  for (ParkedTurn& turn : parked) {
    Callbacks plain;
    const SendPolicy once{.maxRetries = 0, .whenRetriesSpent = WhenRetriesSpent::JustReturn};
    const TurnResult result =
        co_await send(wipe, std::move(turn.sessionId), std::move(turn.request), once, std::move(plain));
    if (result.isSuccess()) ++sent;
  }

  auto count = [this] { return rows_.countParkedAll(); };
  const std::int64_t stillPending = co_await platform::async::onWorker(ioDispatcher_, count);
  co_return OutboxFlushResult{.sent = sent, .stillPending = static_cast<std::int32_t>(stillPending)};
}

std::int64_t TurnOutbox::pendingCount(const std::string& sessionId) const {
  affinity_.check();
  return rows_.countParked(sessionId);
}

std::int64_t TurnOutbox::pendingCountAll() const {
  affinity_.check();
  return rows_.countParkedAll();
}

platform::async::Task<void> TurnOutbox::clearOnLogout() {
  affinity_.check();
  ++wipes_;
  // The table first: when the wipe fails the heads stay.
  auto wipe = [this] { rows_.deleteAll(); };
  co_await platform::async::onWorker(ioDispatcher_, wipe);
  affinity_.check();  // back from the pool
  turnHeads_.clear();
  // Last: the deleted turns' text stays in the log until it is emptied.
  auto truncate = [this] { rows_.truncateLog(); };
  co_await platform::async::onWorker(ioDispatcher_, truncate);
}

}  // namespace talvora::core::session
