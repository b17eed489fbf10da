/*
 * Gives the database tests a ready database in a directory of their choice and short helpers that
 * add one row through the real queries.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/database/database.hpp"
#include "tests/platform/sql/sqlite_files.hpp"

namespace talvora::core::database::testing {

// The app's database over a driver made the way the composition root makes it.
struct OpenDatabase {
  explicit OpenDatabase(const std::filesystem::path& applicationSupport)
      : driver(DriverFactory(applicationSupport).createDriver()), db(*driver) {}

  // Must stay declared before db: members are built in this order and db needs *driver, and
  // destruction in reverse order ends db first.
  std::unique_ptr<platform::sql::Driver> driver;
  database::TalvoraDatabaseImpl db;
};

// The id is pasted into the JSON unescaped, so use ids without quotes or backslashes.
inline void addOutboxRow(TalvoraDatabase& db, const std::string& requestId, const std::string& sessionId,
                         std::int64_t createdAt) {
  db.outboxQueries().insertTurn(requestId, sessionId, "{\"request_id\":\"" + requestId + "\"}", createdAt);
}

// This is an upsert, so repeating a session and message id replaces the row.
inline void addTranscriptRow(TalvoraDatabase& db, const std::string& sessionId, const std::string& messageId,
                             std::int64_t seq, std::int64_t createdAt) {
  db.transcriptQueries().upsertMessage(sessionId, messageId, seq, "assistant", "{\"message_id\":\"" + messageId + "\"}",
                                       createdAt);
}

}  // namespace talvora::core::database::testing
