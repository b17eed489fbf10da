#include "platform/async/cancellation.hpp"

#include <boost/asio/this_coro.hpp>

namespace talvora::platform::async {

bool isCancellation(const std::exception& e) noexcept {
  if (auto* se = dynamic_cast<const boost::system::system_error*>(&e)) {
    return se->code() == boost::asio::error::operation_aborted;
  }
  return false;
}

bool isCancellation(const std::exception_ptr& e) noexcept {
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return isCancellation(ex);
  } catch (...) {
    return false;
  }
}

void rethrowIfCancellation(const std::exception_ptr& e) {
  if (isCancellation(e)) std::rethrow_exception(e);
}

Task<bool> isCancelled() {
  auto state = co_await boost::asio::this_coro::cancellation_state;
  co_return state.cancelled() != boost::asio::cancellation_type::none;
}

Task<void> ensureActive() {
  auto state = co_await boost::asio::this_coro::cancellation_state;
  if (state.cancelled() != boost::asio::cancellation_type::none) throw Cancelled();
}

}  // namespace talvora::platform::async
