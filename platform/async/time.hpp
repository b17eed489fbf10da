#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>

#include "platform/async/task.hpp"

namespace talvora::platform::async {

// Time of one execution context: the real monotonic clock, or virtual time that only moves
// when a test advances it. Every delay of the runtime goes through it, so code under test
// never sleeps for real.
class TimeService : public boost::asio::execution_context::service {
 public:
  static boost::asio::execution_context::id id;

  explicit TimeService(boost::asio::execution_context& ctx);
  ~TimeService() override;
  void shutdown() override;

  bool isVirtual() const noexcept { return virtual_.load(); }
  void useVirtualTime(std::int64_t startMillis = 0);

  // Monotonic milliseconds: the steady clock, or the virtual clock.
  std::int64_t nowMillis() const;

  // Virtual mode: completes the handler with success at now + ms, or with
  // operation_aborted when its cancellation slot fires first.
  template <class Token>
  auto asyncWaitVirtual(std::int64_t ms, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
        [this, ms](auto handler) { this->startWait(ms, std::move(handler)); }, token);
  }

  // Virtual mode, for the test loop.
  bool hasPendingWaits() const;
  std::int64_t nextDeadline() const;  // only when hasPendingWaits()
  // Completes every wait whose deadline is <= the clock, after moving the clock to `to`
  // (never backwards). Returns how many completed.
  std::size_t fireDue();
  void setNow(std::int64_t millis);

 private:
  struct WaitOp {
    virtual ~WaitOp() = default;
    virtual void complete(boost::system::error_code ec, bool clearSlot) = 0;
  };
  template <class Handler>
  struct WaitOpImpl final : WaitOp {
    explicit WaitOpImpl(Handler h) : handler(std::move(h)) {}
    void complete(boost::system::error_code ec, bool clearSlot) override {
      if (clearSlot) {
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) slot.clear();
      }
      auto ex = boost::asio::get_associated_executor(handler);
      boost::asio::post(ex, [h = std::move(handler), ec]() mutable { std::move(h)(ec); });
    }
    Handler handler;
  };

  template <class Handler>
  void startWait(std::int64_t ms, Handler handler) {
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    std::uint64_t seq;
    {
      std::lock_guard lock(mutex_);
      seq = ++seq_;
      const std::int64_t wait = ms < 0 ? 0 : ms;
      // Saturated: the longest wait never ends rather than wrapping round to the past.
      auto deadline = wait > std::numeric_limits<std::int64_t>::max() - now_ ? std::numeric_limits<std::int64_t>::max()
                                                                             : now_ + wait;
      waits_.emplace(Key{deadline, seq}, std::make_unique<WaitOpImpl<Handler>>(std::move(handler)));
    }
    if (slot.is_connected()) {
      slot.assign([this, seq](boost::asio::cancellation_type) { cancelWait(seq); });
    }
  }
  void cancelWait(std::uint64_t seq);

  using Key = std::pair<std::int64_t, std::uint64_t>;
  mutable std::mutex mutex_;
  std::map<Key, std::unique_ptr<WaitOp>> waits_;
  std::int64_t now_ = 0;
  std::uint64_t seq_ = 0;
  std::atomic<bool> virtual_{false};
};

TimeService& timeService(const Executor& ex);

// Suspends for the given time on the caller's clock; throws Cancelled when cancelled.
Task<void> delay(std::chrono::milliseconds duration);
inline Task<void> delayMillis(std::int64_t ms) { return delay(std::chrono::milliseconds(ms)); }

// Monotonic milliseconds of the calling coroutine's clock.
Task<std::int64_t> monotonicMillis();

// Wall-clock milliseconds since the epoch (real time; for timestamps written to storage).
std::int64_t epochMillis();

}  // namespace talvora::platform::async
