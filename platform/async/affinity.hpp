#pragma once
// Thread affinity as a checked fact: objects that live on one thread say so at their entry
// points, and builds with assertions (the sanitizer presets) stop at the first call from
// another thread instead of racing silently.

#include <thread>

#include <boost/asio/io_context.hpp>

#include "platform/async/task.hpp"
#include "platform/base/source_location.hpp"

namespace talvora::platform::async {

#if defined(NDEBUG) && !defined(TALVORA_CHECK_AFFINITY)
inline constexpr bool kChecksAffinity = false;
#else
inline constexpr bool kChecksAffinity = true;
#endif

// Makes the calling thread the one thread of ctx: the app's main loop and the test loops
// call it for their context.
void bindLoopThread(boost::asio::io_context& ctx);

namespace detail {
[[noreturn]] void affinityViolated(base::SourceLocation where) noexcept;
bool onExecutorThread(const Executor& ex) noexcept;
}  // namespace detail

// The caller must run on ex's thread: the thread bound to its context, or the one running
// it. An executor of neither kind has no thread to check.
inline void assertOnExecutor(const Executor& ex,
                             base::SourceLocation where = base::SourceLocation::current()) noexcept {
  if constexpr (kChecksAffinity) {
    if (!detail::onExecutorThread(ex)) detail::affinityViolated(where);
  }
}

// The thread an object belongs to, the one that created it, for objects that know no
// executor.
class ThreadAffinity {
 public:
  ThreadAffinity() noexcept : owner_(std::this_thread::get_id()) {}
  void check(base::SourceLocation where = base::SourceLocation::current()) const noexcept {
    if constexpr (kChecksAffinity) {
      if (std::this_thread::get_id() != owner_ && lentFrom() != owner_) detail::affinityViolated(where);
    }
  }

  // While a thread waits for helpers that only read its objects (raster threads drawing
  // its tree), the helpers act for it.
  class Loan {
   public:
    explicit Loan(std::thread::id owner) noexcept : previous_(lentFrom()) { lentFrom() = owner; }
    ~Loan() { lentFrom() = previous_; }
    Loan(const Loan&) = delete;
    Loan& operator=(const Loan&) = delete;

   private:
    std::thread::id previous_;
  };

 private:
  static std::thread::id& lentFrom() noexcept {
    thread_local std::thread::id owner;
    return owner;
  }
  std::thread::id owner_;
};

}  // namespace talvora::platform::async
