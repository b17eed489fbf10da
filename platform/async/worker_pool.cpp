/*
 * Builds the threads once, on the first executor() call, and then raises a flag that lets join()
 * skip a pool never started.
 */
#include "platform/async/worker_pool.hpp"

#include <thread>

namespace talvora::platform::async {

WorkerPool::WorkerPool(std::size_t threads) : threads_(threads == 0 ? 1 : threads) {}

WorkerPool::~WorkerPool() { join(); }

Executor WorkerPool::executor() {
  std::call_once(start_, [this] {
    pool_.emplace(threads_);
    started_.store(true, std::memory_order_release);
  });
  return pool_->get_executor();
}

void WorkerPool::join() {
  if (started()) pool_->join();
}

WorkerPool& defaultWorkerPool() {
  // hardware_concurrency() may return 0, so two is the minimum.
  static WorkerPool pool(std::max(2u, std::thread::hardware_concurrency()));
  return pool;
}

}  // namespace talvora::platform::async
