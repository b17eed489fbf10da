/*
 * Draws the parts of a job on the calling thread and its helpers together. run publishes the job
 * under mutex_ and wakes the helpers; then each thread claims part numbers under the lock, draws
 * unlocked and reports through finish, until the finished count reaches the total. The fields
 * describe a single job, so calls to run must not overlap.
 */
#include "platform/ui/draw/raster_pool.hpp"

#include <sched.h>

#include <algorithm>

#include "platform/async/affinity.hpp"

namespace talvora::ui {

unsigned RasterPool::usableCores() noexcept {
  // The cores this process may run on (a container's or taskset's share), not the machine's.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned RasterPool::defaultParts() noexcept { return std::clamp(usableCores(), 1u, 2u); }

RasterPool::RasterPool(unsigned parts) {
  // Starts at 1 because the caller draws too: parts of 2 makes one helper, 0 or 1 makes none.
  for (unsigned i = 1; i < parts; ++i) threads_.emplace_back([this] { work(); });
}

RasterPool::~RasterPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool RasterPool::take(std::size_t& part) {
  if (!job_ || next_ >= count_) return false;
  part = next_++;
  return true;
}

void RasterPool::finish(std::exception_ptr failure) {
  std::lock_guard lock(mutex_);
  // The other parts still run after a failure; the first exception is the one kept.
  if (failure && !failure_) failure_ = failure;
  if (++finished_ == count_) done_.notify_all();
}

void RasterPool::work() {
  std::uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || (job_ && round_ != seen && next_ < count_); });
    if (stopping_) return;
    seen = round_;
    const platform::async::ThreadAffinity::Loan loan(owner_);
    std::size_t part = 0;
    while (take(part)) {
      // Copied under the lock. What it points to lives in run's caller or frame, and run cannot
      // return before this part is finished.
      auto* job = job_;
      lock.unlock();
      std::exception_ptr failure;
      try {
        (*job)(part);
      } catch (...) {
        failure = std::current_exception();
      }
      finish(failure);
      lock.lock();
    }
  }
}

void RasterPool::run(std::size_t count, platform::base::FunctionRef<void(std::size_t)> draw) {
  if (count == 0) return;
  if (threads_.empty() || count == 1) {
    for (std::size_t i = 0; i < count; ++i) draw(i);
    return;
  }
  std::unique_lock lock(mutex_);
  job_ = &draw;
  owner_ = std::this_thread::get_id();
  ++round_;
  next_ = 0;
  count_ = count;
  finished_ = 0;
  failure_ = nullptr;
  wake_.notify_all();
  std::size_t part = 0;
  while (take(part)) {
    lock.unlock();
    std::exception_ptr failure;
    try {
      draw(part);
    } catch (...) {
      failure = std::current_exception();
    }
    finish(failure);
    lock.lock();
  }
  // No parts left to take is not the end: helpers may still be drawing through the reference to
  // draw.
  done_.wait(lock, [&] { return finished_ == count_; });
  job_ = nullptr;
  const std::exception_ptr failure = failure_;
  failure_ = nullptr;
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace talvora::ui
