#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/async/task.hpp"
#include "platform/async/time.hpp"

namespace talvora::platform::http::detail {

// A coroutine suspended until another thread (an engine) wakes it. Waking is thread-safe
// and happens once; later calls do nothing. While it waits, the coroutine's context counts
// it as outstanding work and as external work of its clock, so neither a plain run() nor
// a virtual-time loop gives up on it.
class EngineWaiter {
 public:
  virtual ~EngineWaiter() = default;
  virtual bool wake(boost::system::error_code ec = {}) = 0;
};
using EngineWaiterPtr = std::shared_ptr<EngineWaiter>;

template <class Handler>
class EngineWaiterImpl final : public EngineWaiter {
 public:
  explicit EngineWaiterImpl(Handler h)
      : handler_(std::move(h)),
        work_(boost::asio::prefer(boost::asio::get_associated_executor(*handler_),
                                  boost::asio::execution::outstanding_work.tracked)),
        time_(&async::timeService(work_)) {
    time_->beginExternalWork();
  }
  ~EngineWaiterImpl() override {
    // Never woken (the engine went away without a word): the handler is dropped, and so is
    // its coroutine frame, which is what Asio does with abandoned operations.
    if (handler_) time_->endExternalWork();
  }

  bool wake(boost::system::error_code ec) override {
    std::optional<Handler> taken;
    {
      std::lock_guard lock(mutex_);
      if (!handler_) return false;
      taken.emplace(std::move(*handler_));
      handler_.reset();
    }
    auto* time = time_;
    boost::asio::post(work_, [h = std::move(*taken), ec, time]() mutable {
      time->endExternalWork();
      std::move(h)(ec);
    });
    work_ = async::Executor();
    return true;
  }

 private:
  std::mutex mutex_;
  std::optional<Handler> handler_;
  async::Executor work_;
  async::TimeService* time_;
};

// Suspends until something wakes the waiter that `arm` receives; `arm` may wake it at once.
// When the caller is cancelled, `onCancel` runs (to abort the engine's work) and the wait
// ends with operation_aborted.
template <class Token, class Arm, class OnCancel>
auto waitForEngine(const Arm& arm, const OnCancel& onCancel, Token&& token) {
  return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
      [](auto handler, Arm arm, OnCancel onCancel) {
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        auto waiter = std::make_shared<EngineWaiterImpl<decltype(handler)>>(std::move(handler));
        if (slot.is_connected()) {
          std::weak_ptr<EngineWaiter> weak = waiter;
          slot.assign([weak, onCancel](boost::asio::cancellation_type) {
            if (auto w = weak.lock()) {
              if (w->wake(boost::asio::error::operation_aborted)) onCancel();
            }
          });
        }
        arm(EngineWaiterPtr(waiter));
      },
      token, Arm(arm), OnCancel(onCancel));
}

}  // namespace talvora::platform::http::detail
