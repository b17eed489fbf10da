// Construction, the head map, enqueuing and the retry loop of the turn outbox.
#include "core/session/turn_outbox.hpp"

#include <utility>

#include "core/model/scene_validator.hpp"
#include "core/session/request_id.hpp"
#include "platform/async/cancellation.hpp"
#include "platform/async/capture.hpp"
#include "platform/text/whitespace.hpp"

namespace talvora::core::session {

namespace {

void ignoreManifest(const platform::json::JsonObject&) {}

// The answer names as the session's head the very head the request was made against.
bool movedNothing(const model::TurnRequestDto& request, const model::TurnResultDto& answer) {
  const auto& expected = request.expectedTurnHead;
  return expected && !expected->empty() && answer.turnHead == *expected;
}

}  // namespace

const std::vector<std::int64_t>& TurnOutbox::defaultBackoffMs() {
  static const std::vector<std::int64_t> waits{1000, 4000, 15000, 60000};
  return waits;
}

TurnOutbox::TurnOutbox(database::TalvoraDatabase& database, network::SessionsApi& api,
                       std::vector<std::int64_t> backoffMs, DelayFn delayFn, Clock nowEpochMillis,
                       platform::async::WorkerPool& ioDispatcher, OutboxFlushScheduler& flushScheduler)
    : rows_(database),
      api_(api),
      backoffMs_(std::move(backoffMs)),
      delayFn_(std::move(delayFn)),
      nowEpochMillis_(std::move(nowEpochMillis)),
      ioDispatcher_(ioDispatcher),
      flushScheduler_(flushScheduler) {
  turnHeads_.reserve(8);
}

platform::async::Task<TurnResult> TurnOutbox::submit(std::string sessionId, std::optional<std::string> content,
                                                     std::optional<std::string> choiceId,
                                                     std::optional<model::TurnActionDto> action) {
  affinity_.check();
  const std::uint64_t wipe = wipes_;
  model::TurnRequestDto request =
      co_await enqueue(sessionId, std::move(content), std::move(choiceId), std::move(action));
  Callbacks plain;
  const SendPolicy policy{.maxRetries = backoffMs_.size()};
  co_return co_await send(wipe, std::move(sessionId), std::move(request), policy, std::move(plain));
}

platform::async::Task<TurnResult> TurnOutbox::submitStreaming(
    std::string sessionId, std::optional<std::string> content, std::optional<std::string> choiceId,
    std::optional<model::TurnActionDto> action, AttemptCallback onAttempt, network::TurnDeltaCallback onDelta,
    network::VisualManifestCallback onVisualManifest, EarlierAnswerCheck isEarlierAnswer) {
  affinity_.check();
  const std::uint64_t wipe = wipes_;
  model::TurnRequestDto request =
      co_await enqueue(sessionId, std::move(content), std::move(choiceId), std::move(action));
  Callbacks streamed{std::move(onAttempt), std::move(isEarlierAnswer),
                     Streaming{std::move(onDelta), std::move(onVisualManifest)}};
  const SendPolicy policy{.maxRetries = backoffMs_.size()};
  co_return co_await send(wipe, std::move(sessionId), std::move(request), policy, std::move(streamed));
}

platform::async::Task<void> TurnOutbox::synchronizeTurnHead(std::string sessionId,
                                                            std::optional<std::string> turnHead) {
  affinity_.check();
  turnHeads_.insert_or_assign(std::move(sessionId), std::move(turnHead));
  co_return;
}

platform::async::Task<void> TurnOutbox::confirmHead(const std::string& sessionId, const model::TurnRequestDto& request,
                                                    std::string head) {
  // Back on the outbox's thread after the answer: the heads are that thread's alone.
  affinity_.check();
  const auto known = turnHeads_.find(sessionId);
  // The head only moves forward. A request made against another head than the one known
  // now was answered before that head was set: a replay of a turn the server had already
  // answered brings back that turn's old head.
  if (known != turnHeads_.end() && request.expectedTurnHead &&
      *request.expectedTurnHead != known->second.value_or(std::string())) {
    co_return;
  }
  turnHeads_.insert_or_assign(sessionId, std::move(head));
}

platform::async::Task<model::TurnRequestDto> TurnOutbox::enqueue(std::string sessionId,
                                                                 std::optional<std::string> content,
                                                                 std::optional<std::string> choiceId,
                                                                 std::optional<model::TurnActionDto> action) {
  const std::uint64_t wipe = wipes_;
  std::optional<std::string> expectedHead;
  if (const auto it = turnHeads_.find(sessionId); it != turnHeads_.end()) {
    expectedHead = it->second.value_or(std::string());
  }
  model::TurnRequestDto request{.content = std::move(content),
                                .choiceId = std::move(choiceId),
                                .requestId = randomRequestId(),
                                .expectedTurnHead = std::move(expectedHead),
                                .action = std::move(action)};
  auto insert = [this, sessionId, request] { rows_.insert(sessionId, request, nowEpochMillis_()); };
  co_await platform::async::onWorker(ioDispatcher_, insert);
  if (wipes_ != wipe) {
    // The insert may have landed after the wipe's delete: take it back.
    auto undo = [this, id = request.requestId] { rows_.deleteConfirmed(id); };
    co_await platform::async::onWorker(ioDispatcher_, undo);
    throw platform::async::Cancelled();
  }
  co_return request;
}

void TurnOutbox::throwIfWipedSince(std::uint64_t wipe) const {
  if (wipes_ != wipe) throw platform::async::Cancelled();
}

platform::async::Task<TurnResult> TurnOutbox::send(std::uint64_t wipe, std::string sessionId,
                                                   model::TurnRequestDto request, SendPolicy policy,
                                                   Callbacks callbacks) {
  for (std::size_t k = 0;; ++k) {
    throwIfWipedSince(wipe);
    auto attempted = attempt(wipe, sessionId, request, callbacks);
    auto outcome = co_await platform::async::capture(std::move(attempted));
    if (outcome.succeeded()) co_return std::move(outcome).value();
    throwIfWipedSince(wipe);
    RecordedFailure recorded = recordedFailure(outcome.failure());
    // A failure of the update itself leaves the loop as an exception.
    if (recorded.retryable()) {
      rows_.markRetrying(recorded.rowUpdate.errorCode, request.requestId);
    } else {
      rows_.markFailed(recorded.rowUpdate.errorCode.value_or(std::string()), request.requestId);
    }
    if (!recorded.retryable()) co_return std::move(recorded.result);
    if (k >= policy.maxRetries || k >= backoffMs_.size()) {
      if (policy.whenRetriesSpent == WhenRetriesSpent::ScheduleFlush) flushScheduler_.scheduleFlush();
      co_return std::move(recorded.result);
    }
    // Measured from the failure; a cancellation here simply propagates.
    co_await delayFn_(backoffMs_[k]);
  }
}

platform::async::Task<TurnResult> TurnOutbox::attempt(std::uint64_t wipe, const std::string& sessionId,
                                                      const model::TurnRequestDto& request,
                                                      const Callbacks& callbacks) {
  if (callbacks.onAttempt) callbacks.onAttempt(request.requestId);

  model::TurnResultDto answer;
  if (callbacks.streaming) {
    network::TurnDeltaCallback onDelta = callbacks.streaming->onDelta;
    network::VisualManifestCallback onManifest = callbacks.streaming->onVisualManifest;
    if (!onManifest) onManifest = ignoreManifest;
    answer = co_await api_.sendTurnStream(sessionId, request, std::move(onDelta), std::move(onManifest));
  } else {
    answer = co_await api_.sendTurn(sessionId, request);
  }
  // An answer that arrives after a wipe belongs to the signed-out account: no row, no head.
  throwIfWipedSince(wipe);

  // The stream does not check the scene; a refused scene ends the turn for good.
  model::requireValidScene(model::requireTurnScene(answer));
  // A cache or a confused backend may hand back the answer before this one: confirming it
  // would drop a turn the server never played.
  if (movedNothing(request, answer) || (callbacks.isEarlierAnswer && callbacks.isEarlierAnswer(answer))) {
    throw EarlierAnswerException();
  }

  std::string head = platform::text::isBlank(answer.turnHead, platform::text::kUnicodeWhiteSpace) ? request.requestId
                                                                                                  : answer.turnHead;
  co_await confirmHead(sessionId, request, std::move(head));
  throwIfWipedSince(wipe);
  rows_.deleteConfirmed(request.requestId);
  co_return TurnResult::Success{std::move(answer)};
}

}  // namespace talvora::core::session
