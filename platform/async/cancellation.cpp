/*
 * Both functions read the cancellation state of the coroutine that awaits them; one reports a
 * request of any type, the other throws on it.
 */
#include "platform/async/cancellation.hpp"

#include <boost/asio/this_coro.hpp>

namespace talvora::platform::async {

Task<bool> isCancelled() {
  auto state = co_await boost::asio::this_coro::cancellation_state;
  co_return state.cancelled() != boost::asio::cancellation_type::none;
}

Task<void> ensureActive() {
  auto state = co_await boost::asio::this_coro::cancellation_state;
  if (state.cancelled() != boost::asio::cancellation_type::none) throw Cancelled();
}

}  // namespace talvora::platform::async
