#include <future>

namespace work {

WorkerPool& Pools::shared() {
  static WorkerPool pool(2);
  return pool;
}

Opening::Opening() : opened_(std::async(std::launch::async, [] { return 1; })) {}

}  // namespace work
