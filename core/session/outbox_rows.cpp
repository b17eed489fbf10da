/*
 * Carries the outbox's row operations to the database's queries, turning a request into JSON when
 * it is inserted and back when parked turns are read. The request id given at insertion is what
 * later marks or deletes the row. No call here opens a transaction, so a caller's sequence of
 * calls is not atomic by itself.
 */
#include "core/session/outbox_rows.hpp"

#include "core/network/talvora_json.hpp"

namespace talvora::core::session {

void OutboxRows::insert(std::string_view sessionId, const model::TurnRequestDto& request,
                        std::int64_t createdAt) const {
  // Encoding comes first, so a request that cannot be encoded throws before any row is written.
  const std::string payload = network::TalvoraJson::encode(request);
  queries().insertTurn(request.requestId, sessionId, payload, createdAt);
}

void OutboxRows::markRetrying(const std::optional<std::string>& errorCode, std::string_view requestId) const {
  // The view borrows the text of errorCode, which lives until this call returns.
  queries().markRetrying(errorCode ? std::optional<std::string_view>(*errorCode) : std::nullopt, requestId);
}

void OutboxRows::markFailed(std::string_view errorCode, std::string_view requestId) const {
  queries().markFailed(errorCode, requestId);
}

void OutboxRows::deleteConfirmed(std::string_view requestId) const { queries().deleteConfirmed(requestId); }

std::vector<ParkedTurn> OutboxRows::parked(const std::optional<std::string>& sessionId) const {
  // Only an absent id selects all sessions; an empty one is still passed on as a session id.
  const std::vector<database::Turn_outbox> rows =
      sessionId ? queries().pendingForSession(*sessionId).executeAsList() : queries().pendingAll().executeAsList();
  std::vector<ParkedTurn> turns;
  turns.reserve(rows.size());
  for (const database::Turn_outbox& row : rows) {
    turns.push_back({row.session_id, network::TalvoraJson::decode<model::TurnRequestDto>(row.payload_json)});
  }
  return turns;
}

std::int64_t OutboxRows::countParked(const std::string& sessionId) const {
  return queries().countPendingForSession(sessionId).executeAsOne();
}

std::int64_t OutboxRows::countParkedAll() const { return queries().countPendingAll().executeAsOne(); }

void OutboxRows::deleteFailedOlderThan(std::int64_t createdAtBound) const {
  queries().deleteFailedOlderThan(createdAtBound);
}

void OutboxRows::deleteAll() const { queries().deleteAllTurns(); }

void OutboxRows::truncateLog() const { database_.driver().truncateLog(); }

}  // namespace talvora::core::session
