#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/auth/local_data_cleaner.hpp"
#include "core/common/app_result.hpp"
#include "core/database/talvora_database.hpp"
#include "core/model/turn_request.hpp"
#include "core/model/turn_result.hpp"
#include "core/network/sessions_api.hpp"
#include "core/network/turn_stream.hpp"
#include "core/session/outbox_failure.hpp"
#include "core/session/outbox_flush_result.hpp"
#include "core/session/outbox_flush_scheduler.hpp"
#include "core/session/outbox_rows.hpp"
#include "platform/async/affinity.hpp"
#include "platform/async/task.hpp"
#include "platform/async/time.hpp"
#include "platform/async/worker_pool.hpp"

namespace talvora::core::session {

// The durable, retrying queue through which every player turn reaches the backend. A turn
// is written as a row before it is posted; the row is deleted once the server confirmed
// it, marked "FAILED" on a definitive refusal, and otherwise stays parked ("PENDING" or
// "RETRYING") for a later replay. In memory it keeps the last confirmed turn head of each
// session it was told about and sends it with the session's next turn.
//
// Every operation runs in the caller's task, on the thread that made the outbox; only its
// SQL work goes to the pool. The outbox starts no task of its own and does not serialise
// submissions (the session engine keeps one turn of a session in flight).
class TurnOutbox final : public auth::LocalDataCleaner {
 public:
  using DelayFn = std::function<platform::async::Task<void>(std::int64_t)>;
  using Clock = std::function<std::int64_t()>;  // epoch milliseconds; also called on the pool
  // Told the request id of the turn's row before each attempt: the row is stored by then.
  using AttemptCallback = std::function<void(const std::string& requestId)>;
  // True for an answer the caller knows to be an earlier turn's (its message shown already).
  using EarlierAnswerCheck = std::function<bool(const model::TurnResultDto&)>;

  static const std::vector<std::int64_t>& defaultBackoffMs();      // 1000, 4000, 15000, 60000
  static constexpr std::int64_t kFailedRowLifetimeMs = 604800000;  // seven days
  static constexpr std::string_view kSceneContractFailed = session::kSceneContractFailed;

  // Takes the pool its SQL work runs on and the scheduler by reference, from whoever owns
  // them (the composition root in the app); all of them must outlive the outbox.
  TurnOutbox(database::TalvoraDatabase& database, network::SessionsApi& api, std::vector<std::int64_t> backoffMs,
             DelayFn delayFn, Clock nowEpochMillis, platform::async::WorkerPool& ioDispatcher,
             OutboxFlushScheduler& flushScheduler);
  TurnOutbox(const TurnOutbox&) = delete;
  TurnOutbox& operator=(const TurnOutbox&) = delete;

  // Stores the turn, posts it plainly and retries retryable failures after each wait of
  // the back-off list. A server refusal is a Failure; a failure to write the row, or to
  // update it after a failed attempt, and cancellation are thrown.
  platform::async::Task<TurnResult> submit(std::string sessionId, std::optional<std::string> content,
                                           std::optional<std::string> choiceId,
                                           std::optional<model::TurnActionDto> action);

  // As submit, asking for the event stream. onAttempt runs before every attempt, so that
  // what a failed attempt streamed can be discarded; the others run as frames arrive. An
  // answer that isEarlierAnswer holds (when given) is not a confirmation of this turn.
  platform::async::Task<TurnResult> submitStreaming(std::string sessionId, std::optional<std::string> content,
                                                    std::optional<std::string> choiceId,
                                                    std::optional<model::TurnActionDto> action,
                                                    AttemptCallback onAttempt, network::TurnDeltaCallback onDelta,
                                                    network::VisualManifestCallback onVisualManifest,
                                                    EarlierAnswerCheck isEarlierAnswer = {});

  // Records the session's confirmed head; nullopt records that it has none, so its next
  // turn carries an empty expected head.
  platform::async::Task<void> synchronizeTurnHead(std::string sessionId, std::optional<std::string> turnHead);

  // Posts each parked turn of the session once, oldest first, with the request id and
  // expected head it was stored with; one result per row. Purges old failures first.
  platform::async::Task<std::vector<TurnResult>> replayPending(std::string sessionId);

  // The session's parked turns, oldest first, as they were stored; sends nothing.
  platform::async::Task<std::vector<model::TurnRequestDto>> parkedTurns(std::string sessionId);

  // The same for every session, without telling the flush scheduler.
  platform::async::Task<OutboxFlushResult> replayAllPending();

  // Parked rows, counted at once on the caller's thread.
  std::int64_t pendingCount(const std::string& sessionId) const;
  std::int64_t pendingCountAll() const;

  // Deletes every row, failed ones included, then forgets every head. Every send in
  // progress is abandoned: it sends nothing more and touches no row, and its caller sees
  // Cancelled.
  platform::async::Task<void> clearOnLogout() override;

 private:
  struct Streaming {
    network::TurnDeltaCallback onDelta;
    network::VisualManifestCallback onVisualManifest;
  };
  struct Callbacks {
    AttemptCallback onAttempt;
    EarlierAnswerCheck isEarlierAnswer;
    std::optional<Streaming> streaming;  // none: a plain post
  };
  // What a turn whose retries are spent, its row still parked, leaves behind.
  enum class WhenRetriesSpent { ScheduleFlush, JustReturn };
  struct SendPolicy {
    std::size_t maxRetries = 0;
    WhenRetriesSpent whenRetriesSpent = WhenRetriesSpent::ScheduleFlush;
  };

  platform::async::Task<model::TurnRequestDto> enqueue(std::string sessionId, std::optional<std::string> content,
                                                       std::optional<std::string> choiceId,
                                                       std::optional<model::TurnActionDto> action);
  platform::async::Task<TurnResult> send(std::uint64_t wipe, std::string sessionId, model::TurnRequestDto request,
                                         SendPolicy policy, Callbacks callbacks);
  platform::async::Task<TurnResult> attempt(std::uint64_t wipe, const std::string& sessionId,
                                            const model::TurnRequestDto& request, const Callbacks& callbacks);
  // The head of a confirmed request, unless a newer one has been set since it was made.
  platform::async::Task<void> confirmHead(const std::string& sessionId, const model::TurnRequestDto& request,
                                          std::string head);
  // Throws Cancelled once a wipe has begun since `wipe` was read.
  void throwIfWipedSince(std::uint64_t wipe) const;
  void purgeExpiredFailures() const;
  std::vector<ParkedTurn> readParked(const std::optional<std::string>& sessionId) const;

  const OutboxRows rows_;
  network::SessionsApi& api_;
  const std::vector<std::int64_t> backoffMs_;
  const DelayFn delayFn_;
  const Clock nowEpochMillis_;
  platform::async::WorkerPool& ioDispatcher_;
  OutboxFlushScheduler& flushScheduler_;

  // Moves when a logout wipe begins; each send loop compares it before every attempt and
  // every row update, so nothing of the signed-out account goes out or comes back.
  std::uint64_t wipes_ = 0;
  // Read and written only on the outbox's thread, never across a suspension.
  std::unordered_map<std::string, std::optional<std::string>> turnHeads_;
  platform::async::ThreadAffinity affinity_;
};

}  // namespace talvora::core::session
