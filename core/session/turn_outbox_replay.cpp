// Replays of parked turns, the counts, the purge of old failures and the logout wipe.
#include <utility>

#include "core/network/talvora_json.hpp"
#include "core/session/turn_outbox.hpp"

namespace talvora::core::session {

void TurnOutbox::purgeExpiredFailures() const {
  // Aged from the enqueue time; parked rows are never purged.
  queries().deleteFailedOlderThan(nowEpochMillis_() - kFailedRowLifetimeMs);
}

std::vector<TurnOutbox::ParkedTurn> TurnOutbox::readParked(const std::optional<std::string>& sessionId) const {
  purgeExpiredFailures();
  const std::vector<database::Turn_outbox> rows =
      sessionId ? queries().pendingForSession(*sessionId).executeAsList() : queries().pendingAll().executeAsList();
  // Every payload is decoded before anything is sent, so one unreadable row stops the
  // replay before it changes any row.
  std::vector<ParkedTurn> parked;
  parked.reserve(rows.size());
  for (const database::Turn_outbox& row : rows) {
    parked.push_back({row.session_id, network::TalvoraJson::decode<model::TurnRequestDto>(row.payload_json)});
  }
  return parked;
}

platform::async::Task<std::vector<TurnResult>> TurnOutbox::replayPending(std::string sessionId) {
  auto read = [this, sessionId] { return readParked(sessionId); };
  std::vector<ParkedTurn> parked = co_await platform::async::onWorker(ioDispatcher_, read);

  std::vector<TurnResult> results;
  results.reserve(parked.size());
  for (ParkedTurn& turn : parked) {
    Callbacks plain;
    TurnResult result = co_await send(sessionId, std::move(turn.request), 0, true, std::move(plain));
    results.push_back(std::move(result));
  }
  co_return results;
}

platform::async::Task<OutboxFlushResult> TurnOutbox::replayAllPending() {
  auto read = [this] { return readParked(std::nullopt); };
  std::vector<ParkedTurn> parked = co_await platform::async::onWorker(ioDispatcher_, read);

  std::int32_t sent = 0;
  for (ParkedTurn& turn : parked) {
    Callbacks plain;
    const TurnResult result =
        co_await send(std::move(turn.sessionId), std::move(turn.request), 0, false, std::move(plain));
    if (result.isSuccess()) ++sent;
  }

  auto count = [this] { return queries().countPendingAll().executeAsOne(); };
  const std::int64_t stillPending = co_await platform::async::onWorker(ioDispatcher_, count);
  co_return OutboxFlushResult{.sent = sent, .stillPending = static_cast<std::int32_t>(stillPending)};
}

std::int64_t TurnOutbox::pendingCount(const std::string& sessionId) const {
  return queries().countPendingForSession(sessionId).executeAsOne();
}

std::int64_t TurnOutbox::pendingCountAll() const { return queries().countPendingAll().executeAsOne(); }

platform::async::Task<void> TurnOutbox::clearOnLogout() {
  // The table first and outside the mutex: when the wipe fails the heads stay.
  auto wipe = [this] { queries().deleteAllTurns(); };
  co_await platform::async::onWorker(ioDispatcher_, wipe);
  auto guard = co_await mutex_.lock();
  turnHeads_.clear();
}

}  // namespace talvora::core::session
