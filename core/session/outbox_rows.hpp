#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/database/talvora_database.hpp"
#include "core/model/turn_request.hpp"

namespace talvora::core::session {

// A parked turn read back: its session and the request exactly as it was stored.
struct ParkedTurn {
  std::string sessionId;
  model::TurnRequestDto request;
  bool operator==(const ParkedTurn&) const = default;
};

// The turn outbox's statements on its table. Synchronous: the outbox decides which run on
// the worker pool and which on the caller's thread. The query group is fetched from the
// database on every use.
class OutboxRows {
 public:
  explicit OutboxRows(database::TalvoraDatabase& database) : database_(database) {}

  // Writes the request as its JSON payload, "PENDING" with no attempts.
  void insert(std::string_view sessionId, const model::TurnRequestDto& request, std::int64_t createdAt) const;
  void markRetrying(const std::optional<std::string>& errorCode, std::string_view requestId) const;
  void markFailed(std::string_view errorCode, std::string_view requestId) const;
  void deleteConfirmed(std::string_view requestId) const;

  // Parked rows of one session, or of all sessions, oldest first. Every payload is decoded
  // before the list is returned, so an unreadable one fails the whole read.
  std::vector<ParkedTurn> parked(const std::optional<std::string>& sessionId) const;
  std::int64_t countParked(const std::string& sessionId) const;
  std::int64_t countParkedAll() const;

  void deleteFailedOlderThan(std::int64_t createdAtBound) const;
  void deleteAll() const;
  // Empties the database's write-ahead log, so that rows deleted before leave nothing on
  // disk (see platform::sql::Driver::truncateLog).
  void truncateLog() const;

 private:
  database::OutboxQueries& queries() const { return database_.outboxQueries(); }

  database::TalvoraDatabase& database_;
};

}  // namespace talvora::core::session
