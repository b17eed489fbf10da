#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

namespace talvora::platform::async::detail {

// A wake-up that is settled once: by the event it waits for, or by the waiter's
// cancellation, whichever comes first. Settling a second time does nothing.
class OneShot {
 public:
  virtual ~OneShot() = default;
  // Returns true when this call settled it.
  virtual bool complete(boost::system::error_code ec = {}) = 0;
};
using OneShotPtr = std::shared_ptr<OneShot>;

template <class Handler>
class OneShotImpl final : public OneShot {
 public:
  explicit OneShotImpl(Handler h) : handler_(std::move(h)) {}

  bool complete(boost::system::error_code ec) override {
    std::optional<Handler> taken;
    {
      std::lock_guard lock(mutex_);
      if (!handler_) return false;
      taken.emplace(std::move(*handler_));
      handler_.reset();
    }
    auto ex = boost::asio::get_associated_executor(*taken);
    boost::asio::post(ex, [h = std::move(*taken), ec]() mutable { std::move(h)(ec); });
    return true;
  }

 private:
  std::mutex mutex_;
  std::optional<Handler> handler_;
};

// Suspends until `arm` has been given a OneShot and something completes it. A cancellation
// of the waiter completes it with operation_aborted. `arm` may complete it at once.
//
// `arm` is taken by reference and copied here: callers name it as a local before the
// co_await, the two-step await (platform/async/task.hpp).
template <class Token, class Arm>
auto asyncWaitOnce(const Arm& arm, Token&& token) {
  return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
      [](auto handler, Arm arm) {
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        auto shot = std::make_shared<OneShotImpl<decltype(handler)>>(std::move(handler));
        if (slot.is_connected()) {
          std::weak_ptr<OneShot> weak = shot;
          slot.assign([weak](boost::asio::cancellation_type) {
            if (auto s = weak.lock()) s->complete(boost::asio::error::operation_aborted);
          });
        }
        arm(OneShotPtr(shot));
      },
      token, Arm(arm));
}

}  // namespace talvora::platform::async::detail
