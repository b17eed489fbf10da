#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>

#include "platform/async/affinity.hpp"
#include "platform/async/task.hpp"

namespace talvora::ui {

namespace async = ::talvora::platform::async;

// The display's frames for one execution context. Coroutines wait here for the next frame;
// the window host (or the test harness) sends a frame only while someone waits or the
// composition is invalid, so an idle UI produces none. Only the thread that created it
// calls it (checked).
class FrameClock : public boost::asio::execution_context::service {
 public:
  static boost::asio::execution_context::id id;
  explicit FrameClock(boost::asio::execution_context& ctx);
  void shutdown() override;

  bool hasAwaiters() const noexcept { return !waiters_.empty(); }
  // Resumes every waiter with the frame time.
  void sendFrame(std::int64_t frameNanos);
  // Called when a first waiter arrives, so that the host schedules a frame.
  void setFrameRequestListener(std::function<void()> fn) { listener_ = std::move(fn); }

  template <class Token>
  auto asyncNextFrame(Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::int64_t)>(
        [this](auto handler) { this->addWaiter(std::move(handler)); }, token);
  }

 private:
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void complete(boost::system::error_code ec, std::int64_t t) = 0;
  };
  template <class H>
  struct WaiterImpl final : Waiter {
    explicit WaiterImpl(H h) : handler(std::move(h)) {}
    void complete(boost::system::error_code ec, std::int64_t t) override {
      auto slot = boost::asio::get_associated_cancellation_slot(handler);
      if (slot.is_connected()) slot.clear();
      auto ex = boost::asio::get_associated_executor(handler);
      boost::asio::post(ex, [h = std::move(handler), ec, t]() mutable { std::move(h)(ec, t); });
    }
    H handler;
  };
  template <class H>
  void addWaiter(H handler) {
    affinity_.check();
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    const std::uint64_t id = ++seq_;
    const bool first = waiters_.empty();
    waiters_.emplace(id, std::make_unique<WaiterImpl<H>>(std::move(handler)));
    if (slot.is_connected()) {
      slot.assign([this, id](boost::asio::cancellation_type) {
        auto it = waiters_.find(id);
        if (it == waiters_.end()) return;
        auto w = std::move(it->second);
        waiters_.erase(it);
        w->complete(boost::asio::error::operation_aborted, 0);
      });
    }
    if (first && listener_) listener_();
  }

  platform::async::ThreadAffinity affinity_;
  std::map<std::uint64_t, std::unique_ptr<Waiter>> waiters_;
  std::uint64_t seq_ = 0;
  std::function<void()> listener_;
};

FrameClock& frameClock(const async::Executor& ex);

// Suspends until the next frame and returns its time (monotonic, of the loop's clock).
async::Task<std::int64_t> awaitFrameNanos();
async::Task<std::int64_t> awaitFrameMillis();

// Calls fn with the next frame's time and returns its result. Name the lambda before the
// co_await: two-step await (platform/async/task.hpp).
template <class F>
auto withFrameNanos(F fn) -> async::Task<decltype(fn(std::int64_t{}))> {
  std::int64_t t = co_await awaitFrameNanos();
  co_return fn(t);
}
template <class F>
auto withFrameMillis(F fn) -> async::Task<decltype(fn(std::int64_t{}))> {
  std::int64_t t = co_await awaitFrameMillis();
  co_return fn(t);
}

}  // namespace talvora::ui
