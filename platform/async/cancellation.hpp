#pragma once

#include <exception>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "platform/async/task.hpp"
#include "platform/base/failure.hpp"

namespace talvora::platform::async {

// The one cancellation type. It is an operation_aborted system_error, so that Asio's own
// aborted operations and ours are recognised alike by isCancellation.
class Cancelled : public boost::system::system_error {
 public:
  Cancelled() : boost::system::system_error(boost::asio::error::operation_aborted, "cancelled") {}
};

using base::isCancellation;
using base::isOrdinaryFailure;

// Throws Cancelled when the calling coroutine has been asked to stop.
Task<void> ensureActive();

// True when the calling coroutine has been asked to stop.
Task<bool> isCancelled();

}  // namespace talvora::platform::async
