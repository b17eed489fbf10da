#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/async/external_work.hpp"
#include "platform/async/task.hpp"

namespace talvora::platform::http::detail {

// A coroutine suspended until another thread (an engine) wakes it. Waking is thread-safe
// and happens once; later calls do nothing. While it waits, the coroutine's loop holds it
// as external work, so neither a plain run() nor a virtual-time loop gives up on it, and
// the loop is not destroyed while the engine is still inside the post that wakes it.
class EngineWaiter {
 public:
  virtual ~EngineWaiter() = default;
  virtual bool wake(boost::system::error_code ec = {}) = 0;
};
using EngineWaiterPtr = std::shared_ptr<EngineWaiter>;

template <class Handler>
class EngineWaiterImpl final : public EngineWaiter {
 public:
  explicit EngineWaiterImpl(Handler h) : hold_(boost::asio::get_associated_executor(h)), handler_(std::move(h)) {}
  // Never woken (the engine went away without a word): the handler is dropped, and so is
  // its coroutine frame, which is what Asio does with abandoned operations; the hold is
  // released after it.

  bool wake(boost::system::error_code ec) override {
    std::optional<Handler> taken;
    {
      std::lock_guard lock(mutex_);
      if (!handler_) return false;
      taken.emplace(std::move(*handler_));
      handler_.reset();
    }
    hold_.postBack([h = std::move(*taken), ec]() mutable { std::move(h)(ec); });
    return true;
  }

 private:
  std::mutex mutex_;
  async::ExternalWork hold_;
  std::optional<Handler> handler_;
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
