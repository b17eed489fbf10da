#include "core/session/transcript_cache.hpp"

#include <algorithm>
#include <utility>

#include "core/network/talvora_json.hpp"

namespace talvora::core::session {

namespace {

// One message as it is about to be stored.
struct DesiredRow {
  std::string messageId;
  std::int64_t seq = 0;
  std::string role;
  std::string contentJson;
};

// Only the empty text counts as missing: an id of blanks is used as it is.
std::string rowIdOf(const model::MessageDto& message, std::size_t position) {
  if (!message.messageId.empty()) return message.messageId;
  if (!message.id.empty()) return message.id;
  return "seq_" + std::to_string(position);
}

std::vector<DesiredRow> planRows(const std::vector<model::MessageDto>& messages) {
  std::vector<DesiredRow> rows;
  rows.reserve(messages.size());
  for (std::size_t i = 0; i < messages.size(); ++i) {
    rows.push_back({rowIdOf(messages[i], i), static_cast<std::int64_t>(i), messages[i].role,
                    network::TalvoraJson::encode(messages[i])});
  }
  return rows;
}

// The role is not compared: it is part of the content's JSON already.
bool sameRows(const std::vector<database::MessagesForSession>& stored, const std::vector<DesiredRow>& planned) {
  if (stored.size() != planned.size()) return false;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (stored[i].message_id != planned[i].messageId || stored[i].seq != planned[i].seq ||
        stored[i].content_json != planned[i].contentJson) {
      return false;
    }
  }
  return true;
}

}  // namespace

TranscriptCache::TranscriptCache(database::TalvoraDatabase& database, std::int32_t maxSessions, Clock nowEpochMillis,
                                 platform::async::WorkerPool& ioDispatcher)
    : database_(database),
      maxSessions_(maxSessions),
      nowEpochMillis_(std::move(nowEpochMillis)),
      ioDispatcher_(ioDispatcher) {}

platform::async::Task<void> TranscriptCache::save(std::string sessionId, std::vector<model::MessageDto> messages) {
  affinity_.check();
  if (messages.empty()) co_return;
  auto work = [this, sessionId, messages = std::move(messages)] {
    const std::int64_t now = nowEpochMillis_();
    // Encoded before the transaction, so that it holds the database only for SQL.
    const std::vector<DesiredRow> planned = planRows(messages);
    const database::TranscriptQueries& q = queries();
    auto body = [&] {
      if (sameRows(q.messagesForSession(sessionId).executeAsList(), planned)) {
        q.touchSession(now, sessionId);
        return;
      }
      q.deleteSession(sessionId);
      for (const DesiredRow& row : planned) {
        q.upsertMessage(sessionId, row.messageId, row.seq, row.role, row.contentJson, now);
      }
    };
    q.transaction(body);
    evictBeyondLimit(sessionId);
  };
  co_await platform::async::onWorker(ioDispatcher_, work);
}

void TranscriptCache::evictBeyondLimit(const std::string& savedSessionId) const {
  const database::TranscriptQueries& q = queries();
  if (q.sessionCount().executeAsOne() <= maxSessions_) return;
  const std::vector<database::SessionsByRecency> sessions = q.sessionsByRecency().executeAsList();
  if (static_cast<std::int64_t>(sessions.size()) <= maxSessions_) return;

  // The session just saved always keeps its place, even when it ties with others on its
  // time or the clock went back: the oldest of the others go instead.
  const bool savedListed = std::any_of(sessions.begin(), sessions.end(), [&](const database::SessionsByRecency& s) {
    return s.session_id == savedSessionId;
  });
  const std::int64_t othersKept = std::max<std::int64_t>(0, savedListed ? maxSessions_ - 1 : maxSessions_);
  std::int64_t kept = 0;
  for (const database::SessionsByRecency& session : sessions) {
    if (session.session_id == savedSessionId) continue;
    if (kept < othersKept) {
      ++kept;
      continue;
    }
    q.deleteSession(session.session_id);
  }
}

platform::async::Task<std::vector<model::MessageDto>> TranscriptCache::cached(std::string sessionId,
                                                                              std::int32_t limit) {
  affinity_.check();
  auto read = [this, sessionId, limit] {
    std::vector<database::Transcript_message> rows = queries().lastMessages(sessionId, limit).executeAsList();
    std::sort(
        rows.begin(), rows.end(),
        [](const database::Transcript_message& a, const database::Transcript_message& b) { return a.seq < b.seq; });
    std::vector<model::MessageDto> messages;
    messages.reserve(rows.size());
    for (const database::Transcript_message& row : rows) {
      messages.push_back(network::TalvoraJson::decode<model::MessageDto>(row.content_json));
    }
    return messages;
  };
  co_return co_await platform::async::onWorker(ioDispatcher_, read);
}

std::int64_t TranscriptCache::clear(const std::string& sessionId) {
  affinity_.check();
  return queries().deleteSession(sessionId);
}

platform::async::Task<void> TranscriptCache::clearOnLogout() {
  affinity_.check();
  // The deleted text stays in the database's log until it is emptied.
  auto wipe = [this] {
    queries().deleteAllSessions();
    database_.driver().truncateLog();
  };
  co_await platform::async::onWorker(ioDispatcher_, wipe);
}

}  // namespace talvora::core::session
