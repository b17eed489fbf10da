// Construction, the head map, enqueuing and the retry loop of the turn outbox.
#include "core/session/turn_outbox.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <typeinfo>
#include <utility>

#include "core/common/api_exception.hpp"
#include "core/model/scene_contract_exception.hpp"
#include "core/model/scene_validator.hpp"
#include "core/session/request_id.hpp"
#include "platform/async/cancellation.hpp"
#include "platform/http/transport_errors.hpp"
#include "platform/text/whitespace.hpp"

// g++ 12 pairs Asio's aligned coroutine frame allocation with its sized operator delete
// and warns falsely for the attempt coroutine.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace talvora::core::session {

namespace {

using common::AppError;
using network::ApiException;

constexpr std::string_view kInvalidSceneMessage = "The storyteller returned an invalid scene.";

void ignoreManifest(const platform::json::JsonObject&) {}

TurnResult contractFailure(std::string message) {
  if (message.empty()) message = kInvalidSceneMessage;
  return TurnResult::Failure{AppError{AppError::Api{
      .code = std::string(TurnOutbox::kSceneContractFailed), .message = std::move(message), .httpStatus = 200}}};
}

bool isRetryable(const ApiException& e) {
  const std::int32_t status = e.httpStatus();
  return status == 429 || (status == 409 && e.retry() == true) || (status >= 500 && status <= 599);
}

// A stable name per failure type: the transport layer's own short names, otherwise the
// unqualified class name.
std::optional<std::string> shortTypeName(const std::exception& e) {
  if (const auto* transport = dynamic_cast<const platform::http::TransportError*>(&e)) {
    return transport->shortName();
  }
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), &std::free);
  if (status != 0 || !demangled) return std::nullopt;
  std::string name(demangled.get());
  if (const auto open = name.find('<'); open != std::string::npos) name.resize(open);
  if (const auto colons = name.rfind("::"); colons != std::string::npos) name.erase(0, colons + 2);
  if (name.empty()) return std::nullopt;
  return name;
}

struct RecordedFailure {
  bool retryable;
  TurnResult result;
};

// Applies the failure table to a failed attempt: updates the row and says whether the
// turn may be tried again. Cancellation and fatal errors are rethrown unclassified, and so
// is a failure of the row update itself.
RecordedFailure recordFailure(const std::exception_ptr& failure, const OutboxRows& rows,
                              const std::string& requestId) {
  try {
    std::rethrow_exception(failure);
  } catch (const model::SceneContractException& e) {
    rows.markFailed(TurnOutbox::kSceneContractFailed, requestId);
    return {false, contractFailure(e.what())};
  } catch (const ApiException& e) {
    const TurnResult result = TurnResult::Failure{AppError{e.toAppError()}};
    if (isRetryable(e)) {
      rows.markRetrying(e.code(), requestId);
      return {true, result};
    }
    rows.markFailed(e.code(), requestId);
    return {false, result};
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    if (platform::async::isCancellation(e)) throw;
    rows.markRetrying(shortTypeName(e), requestId);
    return {true, TurnResult::Failure{AppError{AppError::Network{failure}}}};
  }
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
  const std::uint64_t wipe = wipes_.load();
  model::TurnRequestDto request =
      co_await enqueue(sessionId, std::move(content), std::move(choiceId), std::move(action));
  Callbacks plain;
  co_return co_await send(wipe, std::move(sessionId), std::move(request), backoffMs_.size(), true, std::move(plain));
}

platform::async::Task<TurnResult> TurnOutbox::submitStreaming(
    std::string sessionId, std::optional<std::string> content, std::optional<std::string> choiceId,
    std::optional<model::TurnActionDto> action, std::function<void()> onAttempt, network::TurnDeltaCallback onDelta,
    network::VisualManifestCallback onVisualManifest) {
  const std::uint64_t wipe = wipes_.load();
  model::TurnRequestDto request =
      co_await enqueue(sessionId, std::move(content), std::move(choiceId), std::move(action));
  Callbacks streamed{std::move(onAttempt), Streaming{std::move(onDelta), std::move(onVisualManifest)}};
  co_return co_await send(wipe, std::move(sessionId), std::move(request), backoffMs_.size(), true,
                          std::move(streamed));
}

platform::async::Task<void> TurnOutbox::synchronizeTurnHead(std::string sessionId,
                                                            std::optional<std::string> turnHead) {
  auto guard = co_await mutex_.lock();
  turnHeads_.insert_or_assign(std::move(sessionId), std::move(turnHead));
}

platform::async::Task<model::TurnRequestDto> TurnOutbox::enqueue(std::string sessionId,
                                                                 std::optional<std::string> content,
                                                                 std::optional<std::string> choiceId,
                                                                 std::optional<model::TurnActionDto> action) {
  const std::uint64_t wipe = wipes_.load();
  std::optional<std::string> expectedHead;
  {
    auto guard = co_await mutex_.lock();
    if (const auto it = turnHeads_.find(sessionId); it != turnHeads_.end()) {
      expectedHead = it->second.value_or(std::string());
    }
  }
  model::TurnRequestDto request{.content = std::move(content),
                                .choiceId = std::move(choiceId),
                                .requestId = randomRequestId(),
                                .expectedTurnHead = std::move(expectedHead),
                                .action = std::move(action)};
  auto insert = [this, sessionId, request] { rows_.insert(sessionId, request, nowEpochMillis_()); };
  co_await platform::async::onWorker(ioDispatcher_, insert);
  if (wipes_.load() != wipe) {
    // The insert may have landed after the wipe's delete: take it back.
    auto undo = [this, id = request.requestId] { rows_.deleteConfirmed(id); };
    co_await platform::async::onWorker(ioDispatcher_, undo);
    throw platform::async::Cancelled();
  }
  co_return request;
}

void TurnOutbox::throwIfWipedSince(std::uint64_t wipe) const {
  if (wipes_.load() != wipe) throw platform::async::Cancelled();
}

platform::async::Task<TurnResult> TurnOutbox::send(std::uint64_t wipe, std::string sessionId,
                                                   model::TurnRequestDto request, std::size_t maxRetries,
                                                   bool flushOnExhaust, Callbacks callbacks) {
  for (std::size_t k = 0;; ++k) {
    throwIfWipedSince(wipe);
    std::exception_ptr failure;
    try {
      co_return co_await attempt(wipe, sessionId, request, callbacks);
    } catch (...) {
      failure = std::current_exception();
    }
    throwIfWipedSince(wipe);
    RecordedFailure recorded = recordFailure(failure, rows_, request.requestId);
    if (!recorded.retryable) co_return std::move(recorded.result);
    if (k >= maxRetries || k >= backoffMs_.size()) {
      if (flushOnExhaust) flushScheduler_.scheduleFlush();
      co_return std::move(recorded.result);
    }
    // Measured from the failure; a cancellation here simply propagates.
    co_await delayFn_(backoffMs_[k]);
  }
}

platform::async::Task<TurnResult> TurnOutbox::attempt(std::uint64_t wipe, const std::string& sessionId,
                                                      const model::TurnRequestDto& request,
                                                      const Callbacks& callbacks) {
  if (callbacks.onAttempt) callbacks.onAttempt();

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
  std::optional<std::string> brokenRule;
  try {
    model::requireValidScene(model::requireTurnScene(answer));
  } catch (const model::SceneContractException& e) {
    brokenRule = e.what();
  }
  if (brokenRule) {
    rows_.markFailed(kSceneContractFailed, request.requestId);
    co_return contractFailure(std::move(*brokenRule));
  }

  std::string head = platform::text::isBlank(answer.turnHead, platform::text::kUnicodeWhiteSpace)
                         ? request.requestId
                         : answer.turnHead;
  co_await synchronizeTurnHead(sessionId, std::move(head));
  throwIfWipedSince(wipe);
  rows_.deleteConfirmed(request.requestId);
  co_return TurnResult::Success{std::move(answer)};
}

}  // namespace talvora::core::session
