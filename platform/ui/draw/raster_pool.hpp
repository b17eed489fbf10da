#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/function_ref.hpp"

namespace talvora::ui {

// A few threads that draw parts of one frame while the thread that asked waits: run hands
// out the parts and returns when all are drawn. The helpers act for the caller's thread
// (its objects' checks let them read), so what they run must only read what that thread
// owns.
class RasterPool {
 public:
  // One part per core the process may run on, up to two. The fills are bound by memory:
  // four threads drawing at once each draw about half as fast, so four bands shorten a whole
  // repaint by a fifth more than two do for 1.4 to 1.5 times one band's CPU, where two take
  // 1.1 times (BM_FullRepaintFrame, BM_BandedRepaintBySize).
  static unsigned defaultParts() noexcept;
  // How many cores the process may run on (its affinity), at least one.
  static unsigned usableCores() noexcept;

  // parts - 1 threads; the caller draws a part itself.
  explicit RasterPool(unsigned parts);
  ~RasterPool();
  RasterPool(const RasterPool&) = delete;
  RasterPool& operator=(const RasterPool&) = delete;

  unsigned parts() const noexcept { return static_cast<unsigned>(threads_.size()) + 1; }
  // Runs draw(0) .. draw(count - 1), spread over the threads; the first failure is rethrown
  // once all have finished.
  void run(std::size_t count, platform::base::FunctionRef<void(std::size_t)> draw);

 private:
  void work();
  bool take(std::size_t& part);
  void finish(std::exception_ptr failure);

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  platform::base::FunctionRef<void(std::size_t)>* job_ = nullptr;
  std::thread::id owner_;
  std::uint64_t round_ = 0;
  std::size_t next_ = 0, count_ = 0, finished_ = 0;
  std::exception_ptr failure_;
  bool stopping_ = false;
};

}  // namespace talvora::ui
