#pragma once

#include <memory>
#include <utility>

#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>

#include "platform/async/task.hpp"

namespace talvora::platform::async {

namespace detail {
class ExternalWorkCount;
}

// Work that runs off a loop's thread (a worker pool, an HTTP engine) and posts back to the
// loop. While it is held, the loop's context counts it as outstanding work, so a plain
// run() does not return, and as external work: the virtual-time loop waits for it to post
// back, and a loop's owner waits for every hold to be released before destroying the
// context. postBack releases the hold only after the post has returned, because the loop
// may run the completion and end at once, while the posting thread is still inside the
// context.
class ExternalWork {
 public:
  ExternalWork() noexcept = default;
  explicit ExternalWork(const Executor& home);
  ExternalWork(ExternalWork&& other) noexcept;
  ExternalWork& operator=(ExternalWork&& other) noexcept;
  ~ExternalWork() { reset(); }

  // Posts fn to the home loop, then releases the hold. The loop counts the work as done
  // when it runs fn.
  template <class F>
  void postBack(F fn) {
    boost::asio::post(work_, Arrival<F>{count_, std::move(fn)});
    arrived_ = true;
    reset();
  }

  // Releases the hold without posting back (the work was dropped); the outstanding work
  // goes first, the count last, so nothing touches the context after the count.
  void reset() noexcept;

 private:
  template <class F>
  struct Arrival {
    std::shared_ptr<detail::ExternalWorkCount> count;
    F fn;
    void operator()();
  };
  static void markArrived(detail::ExternalWorkCount& count) noexcept;

  Executor work_;
  std::shared_ptr<detail::ExternalWorkCount> count_;
  bool arrived_ = false;
};

// External work of ctx that has not posted back yet.
bool hasPendingExternalWork(boost::asio::execution_context& ctx);
// Blocks until every hold on ctx is released; the owner of a loop calls it before it
// destroys the context. Work still running finishes first (its completion stays queued).
void waitForExternalWork(boost::asio::execution_context& ctx);

template <class F>
void ExternalWork::Arrival<F>::operator()() {
  markArrived(*count);
  std::move(fn)();
}

}  // namespace talvora::platform::async
