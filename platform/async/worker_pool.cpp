#include "platform/async/worker_pool.hpp"

#include <thread>

namespace talvora::platform::async {

WorkerPool::WorkerPool(std::size_t threads) : pool_(threads == 0 ? 1 : threads) {}

WorkerPool::~WorkerPool() { pool_.join(); }

void WorkerPool::join() { pool_.join(); }

WorkerPool& defaultWorkerPool() {
  static WorkerPool pool(std::max(2u, std::thread::hardware_concurrency()));
  return pool;
}

}  // namespace talvora::platform::async
