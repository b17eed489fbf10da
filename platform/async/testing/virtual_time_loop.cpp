/*
 * Runs a context on simulated time. Ready handlers are drained first, then the clock jumps
 * straight to the next deadline and the due waits fire, which may queue more handlers.
 */
#include "platform/async/testing/virtual_time_loop.hpp"

#include "platform/async/affinity.hpp"
#include "platform/async/external_work.hpp"

namespace talvora::platform::async::testing {

VirtualTimeLoop::VirtualTimeLoop() : context_(1), time_(&boost::asio::use_service<TimeService>(context_)) {
  time_->useVirtualTime(0);
  bindLoopThread(context_);
}

VirtualTimeLoop::~VirtualTimeLoop() { waitForExternalWork(context_); }

void VirtualTimeLoop::runCurrent() {
  for (;;) {
    context_.restart();
    if (context_.poll() > 0) continue;
    if (hasPendingExternalWork(context_)) {
      // The poll may have left the context stopped, and run_one() would then return at once
      // instead of blocking until a handler arrives.
      context_.restart();
      context_.run_one();
      continue;
    }
    return;
  }
}

void VirtualTimeLoop::stepToNextDeadline() {
  time_->setNow(time_->nextDeadline());
  time_->fireDue();
}

void VirtualTimeLoop::advanceBy(std::int64_t ms) {
  const std::int64_t target = now() + ms;
  runCurrent();
  // A deadline equal to target still fires: from 100, advanceBy(50) includes a wait due at 150 but
  // not one at 151.
  while (time_->hasPendingWaits() && time_->nextDeadline() <= target) {
    stepToNextDeadline();
    runCurrent();
  }
  time_->setNow(target);
  runCurrent();
}

void VirtualTimeLoop::advanceUntilIdle() {
  runCurrent();
  while (time_->hasPendingWaits()) {
    stepToNextDeadline();
    runCurrent();
  }
}

}  // namespace talvora::platform::async::testing
