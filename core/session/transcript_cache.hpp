#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/auth/local_data_cleaner.hpp"
#include "core/database/talvora_database.hpp"
#include "core/model/message_records.hpp"
#include "platform/async/affinity.hpp"
#include "platform/async/task.hpp"
#include "platform/async/time.hpp"
#include "platform/async/worker_pool.hpp"

namespace talvora::core::session {

// The last transcript the app received for each play session, kept on the device so that
// a session can still be shown when the server cannot be reached. Holds the sessions saved
// most recently, at most maxSessions of them; all it knows lies in its table. Used on the
// thread that made it; its SQL work, but for clear, runs on the pool.
class TranscriptCache final : public auth::LocalDataCleaner {
 public:
  using Clock = std::function<std::int64_t()>;  // epoch milliseconds; called on the pool

  static constexpr std::int32_t kDefaultMaxSessions = 20;

  // The database and the pool its SQL work runs on must outlive the cache.
  TranscriptCache(database::TalvoraDatabase& database, std::int32_t maxSessions, Clock nowEpochMillis,
                  platform::async::WorkerPool& ioDispatcher);
  TranscriptCache(const TranscriptCache&) = delete;
  TranscriptCache& operator=(const TranscriptCache&) = delete;

  // Makes the session's rows exactly this list (an unchanged list only refreshes its
  // recency), then drops the least recently saved sessions beyond the limit, never the one
  // just saved. An empty list changes nothing.
  platform::async::Task<void> save(std::string sessionId, std::vector<model::MessageDto> messages);

  // The session's last `limit` messages, oldest first; fails when a stored one no longer
  // decodes.
  platform::async::Task<std::vector<model::MessageDto>> cached(std::string sessionId, std::int32_t limit);

  // Deletes the session's rows at once, on the caller's thread; returns how many.
  std::int64_t clear(const std::string& sessionId);

  platform::async::Task<void> clearOnLogout() override;

 private:
  database::TranscriptQueries& queries() const { return database_.transcriptQueries(); }
  void evictBeyondLimit(const std::string& savedSessionId) const;

  database::TalvoraDatabase& database_;
  const std::int32_t maxSessions_;
  const Clock nowEpochMillis_;
  platform::async::WorkerPool& ioDispatcher_;
  platform::async::ThreadAffinity affinity_;
};

}  // namespace talvora::core::session
