/*
 * Pins down how tasks behave on an executor: delays, cancellation, child scopes, timeouts, worker
 * threads and captured failures. A coroutine is either launched as a job, which the test steers
 * through cancel and the loop, or handed to loop.run, which gives back its result or rethrows its
 * failure. Virtual time makes long waits instant and elapsed milliseconds exact, while the worker
 * tests use real threads and atomic flags to fix the order of events. Coroutine lambdas take what
 * they use as parameters, because captures live in the closure object, which may be gone when the
 * coroutine resumes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/async/async.hpp"
#include "platform/async/testing/virtual_time_loop.hpp"

namespace talvora::platform::async {
namespace {

using testing::VirtualTimeLoop;

// Waits a minute and counts its cleanup, however it ends.
Task<void> minuteLongChild(int& cleaned) {
  // Built before the first suspension, so a child whose body has not begun adds nothing to the
  // count.
  struct Cleanup {
    int& n;
    ~Cleanup() { ++n; }
  } cleanup{cleaned};
  co_await delayMillis(60000);
}

TEST(VirtualTime, DrivesALongDelayInstantlyAndInDeadlineOrder) {
  VirtualTimeLoop loop;
  std::vector<int> order;
  // The longer delay is launched first, so a loop that followed launch order would push 60000
  // before 1000.
  auto a = launch(loop.executor(), [](std::vector<int>& o) -> Task<void> {
    co_await delayMillis(60000);
    o.push_back(60000);
  }(order));
  auto b = launch(loop.executor(), [](std::vector<int>& o) -> Task<void> {
    co_await delayMillis(1000);
    o.push_back(1000);
  }(order));
  // One millisecond short of the nearer deadline: 999 must wake nobody, and the next single
  // millisecond must wake b.
  loop.advanceBy(999);
  EXPECT_TRUE(order.empty());
  loop.advanceBy(1);
  EXPECT_EQ(order, (std::vector<int>{1000}));
  const auto started = std::chrono::steady_clock::now();
  loop.advanceUntilIdle();
  EXPECT_EQ(order, (std::vector<int>{1000, 60000}));
  EXPECT_EQ(loop.now(), 60000);
  // This measures the real clock, to show that the virtual minute is skipped and not slept
  // through.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(Cancellation, CancelledDelaySurfacesAsTheOneCancellationType) {
  VirtualTimeLoop loop;
  std::exception_ptr seen;
  auto job = launch(loop.executor(), [](std::exception_ptr& seen) -> Task<void> {
    try {
      co_await delayMillis(5000);
    } catch (...) {
      seen = std::current_exception();
      throw;
    }
  }(seen));
  // The coroutine has to reach its delay before the cancel, or the try block would not be entered
  // and nothing would be recorded.
  loop.runCurrent();
  job.cancel();
  loop.runCurrent();
  ASSERT_TRUE(seen);
  EXPECT_TRUE(isCancellation(seen));
  EXPECT_TRUE(job.isCancelled());
  // A cancelled job ends without a failure, so the two outcomes stay apart for whoever inspects
  // it.
  EXPECT_FALSE(job.failure());
  EXPECT_FALSE(isCancellation(std::make_exception_ptr(std::runtime_error("x"))));
}

TEST(Delay, TheLongestWaitsNeverWrapIntoThePast) {
  constexpr auto kLongest = std::chrono::milliseconds::max();
  {
    SCOPED_TRACE("a real timer");
    boost::asio::io_context io;
    bool ended = false;
    auto job = launch(io.get_executor(), [](bool& ended) -> Task<void> {
      co_await delay(std::chrono::milliseconds::max());
      ended = true;
    }(ended));
    io.poll();  // a wrapped deadline is already due here
    EXPECT_FALSE(ended);
    // The timer is still pending, so without this cancel the run below would have nothing to end
    // it.
    job.cancel();
    io.run();
    EXPECT_TRUE(job.isCancelled());
  }
  {
    SCOPED_TRACE("virtual time");
    VirtualTimeLoop loop;
    // Moves the clock off zero, so that now plus the longest wait, 5 + max, no longer fits the
    // count. The end time expected below is max itself, which means the deadline is held at the
    // top of the range.
    loop.advanceBy(5);
    bool ended = false;
    auto job = launch(loop.executor(), [](bool& ended) -> Task<void> {
      co_await delay(std::chrono::milliseconds::max());
      ended = true;
    }(ended));
    loop.advanceBy(1000000);
    EXPECT_FALSE(ended);
    loop.advanceUntilIdle();
    EXPECT_TRUE(ended);
    EXPECT_EQ(loop.now(), kLongest.count());
  }
}

TEST(Job, FailureGoesToTheHandlerAndJoinWaits) {
  VirtualTimeLoop loop;
  std::exception_ptr reported;
  auto job = launch(
      loop.executor(),
      []() -> Task<void> {
        co_await delayMillis(10);
        throw std::runtime_error("effect failed");
      }(),
      [&](std::exception_ptr e) { reported = e; });
  // Joining a failed job returns normally: the error went to the handler given at launch, and a
  // rethrow here would escape run and fail the test.
  loop.run([](Job j) -> Task<void> { co_await j.join(); }(job));
  ASSERT_TRUE(reported);
  EXPECT_FALSE(isCancellation(reported));
  EXPECT_TRUE(job.isCompleted());
}

TEST(TaskScope, AFailingChildCancelsItsSiblingAndJoinRethrows) {
  VirtualTimeLoop loop;
  bool siblingFinished = false;
  bool siblingCancelled = false;
  auto body = [](bool& finished, bool& cancelled) -> Task<void> {
    auto scope = co_await TaskScope::current();
    scope->launch([](bool& finished, bool& cancelled) -> Task<void> {
      try {
        co_await delayMillis(60000);
        finished = true;
      } catch (...) {
        cancelled = isCancellation(std::current_exception());
        throw;
      }
    }(finished, cancelled));
    scope->launch([]() -> Task<void> {
      co_await delayMillis(5);
      throw std::runtime_error("child failed");
    }());
    // The scope holds the first child error, raised at 5 ms, until this join throws it into the
    // body, from where it leaves loop.run.
    co_await scope->join();
  };
  EXPECT_THROW(loop.run(body(siblingFinished, siblingCancelled)), std::runtime_error);
  EXPECT_FALSE(siblingFinished);
  EXPECT_TRUE(siblingCancelled);
  // The clock stopped at the failing child's deadline, so the sibling was cancelled and its 60000
  // ms were not waited out.
  EXPECT_EQ(loop.now(), 5);
}

TEST(TaskScope, CancellingTheParentCancelsAndAwaitsTheChildren) {
  VirtualTimeLoop loop;
  int cleanedUp = 0;
  auto parent = launch(loop.executor(), [](int& cleaned) -> Task<void> {
    auto scope = co_await TaskScope::current();
    for (int i = 0; i < 3; ++i) {
      scope->launch(minuteLongChild(cleaned));
    }
    co_await scope->join();
  }(cleanedUp));
  // Lets the parent launch its three children and each child reach its delay, so the cancel finds
  // them all suspended.
  loop.runCurrent();
  parent.cancel();
  loop.runCurrent();
  EXPECT_TRUE(parent.isCancelled());
  EXPECT_EQ(cleanedUp, 3);
}

TEST(TaskScope, AJoinStartedAfterTheCallerWasCancelledStillAwaitsTheChildren) {
  VirtualTimeLoop loop;
  int cleanedUp = 0;
  int cleanedWhenParentEnded = -1;
  auto parent = launch(loop.executor(), [](int& cleaned, int& seen) -> Task<void> {
    // Declared first in the body, so it is destroyed after the other locals and records how many
    // children had cleaned up when the parent ended. A join that returned early would leave 0, and
    // a parent that had not ended would leave the initial -1.
    struct AtEnd {
      int& cleaned;
      int& seen;
      ~AtEnd() { seen = cleaned; }
    } atEnd{cleaned, seen};
    // A caller that finishes its own work after a cancellation, as a cleanup path does.
    co_await boost::asio::this_coro::throw_if_cancelled(false);
    auto scope = co_await TaskScope::current();
    scope->launch(minuteLongChild(cleaned));
    try {
      co_await delayMillis(1000);
    } catch (const Cancelled&) {}
    // The join begins with the parent already cancelled. The child must still be cancelled and
    // cleaned up before it returns, and no virtual time passes meanwhile.
    co_await scope->join();
  }(cleanedUp, cleanedWhenParentEnded));
  loop.runCurrent();
  parent.cancel();
  loop.runCurrent();
  EXPECT_TRUE(parent.isCancelled());
  EXPECT_EQ(cleanedWhenParentEnded, 1);
}

TEST(WithTimeout, ValueInTimeOrTimeoutErrorAfterCancellingTheTask) {
  VirtualTimeLoop loop;
  auto quick = []() -> Task<int> {
    co_await delayMillis(100);
    co_return 7;
  };
  EXPECT_EQ(loop.run(withTimeout(std::chrono::milliseconds(15000), quick())), 7);

  bool slowCancelled = false;
  auto slow = [](bool& cancelled) -> Task<int> {
    try {
      co_await delayMillis(20000);
    } catch (...) {
      cancelled = isCancellation(std::current_exception());
      throw;
    }
    co_return 1;
  };
  const auto start = loop.now();
  EXPECT_THROW(loop.run(withTimeout(std::chrono::milliseconds(15000), slow(slowCancelled))), TimeoutError);
  EXPECT_TRUE(slowCancelled);
  // The clock has already moved during the quick run, so the limit is checked as a difference and
  // not as an absolute time.
  EXPECT_EQ(loop.now() - start, 15000);
  try {
    loop.run(withTimeout(std::chrono::milliseconds(1), slow(slowCancelled)));
  } catch (const std::exception& e) {
    // The slow task was ended by a cancellation, yet its caller gets a timeout, which has to count
    // as a failure. Code that lets cancellations pass would otherwise overlook it.
    EXPECT_FALSE(isCancellation(e));
  }
}

TEST(WorkerPool, RunsOffTheLoopAndResumesOnIt) {
  VirtualTimeLoop loop;
  WorkerPool pool(2);
  // No thread until work is handed to it.
  EXPECT_FALSE(pool.started());
  const auto loopThread = std::this_thread::get_id();
  std::thread::id workThread;
  int v = loop.run([](WorkerPool& p, std::thread::id& work) -> Task<int> {
    // Capturing by reference works because the coroutine stays suspended until the work is done,
    // which keeps its frame and parameters alive.
    int r = co_await onWorker(p, [&] {
      work = std::this_thread::get_id();
      return 41;
    });
    co_return r + 1;
  }(pool, workThread));
  EXPECT_EQ(v, 42);
  EXPECT_NE(workThread, loopThread);
  EXPECT_TRUE(pool.started());

  // An exception thrown on the worker thread is carried back and rethrown at the co_await, then
  // leaves through run with its type intact.
  EXPECT_THROW(loop.run([](WorkerPool& p) -> Task<void> {
    co_await onWorker(p, [] { throw std::invalid_argument("bad"); });
  }(pool)),
               std::invalid_argument);
}

TEST(WorkerPool, StartedWorkFinishesWhenTheCallerIsCancelled) {
  VirtualTimeLoop loop;
  WorkerPool pool(1);
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> started{false};
  bool callerSawCancellation = false;
  auto job = launch(loop.executor(),
                    [](WorkerPool& p, std::atomic<bool>& release, std::atomic<bool>& started,
                       std::atomic<bool>& finished, bool& saw) -> Task<void> {
                      try {
                        co_await onWorker(p, [&] {
                          started = true;
                          while (!release) std::this_thread::yield();
                          finished = true;
                        });
                      } catch (...) {
                        saw = isCancellation(std::current_exception());
                        throw;
                      }
                    }(pool, release, started, finished, callerSawCancellation));
  // Polling runs what is ready and returns. A call that waited for the worker would hang here,
  // because release is set further down on this same thread.
  loop.context().poll();
  while (!started) std::this_thread::yield();
  // By now the work has started, so cancelling cannot withdraw it from the pool; the caller's
  // cancellation is seen after the work has run to its end.
  job.cancel();
  loop.context().poll();
  release = true;
  loop.runCurrent();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(callerSawCancellation);
  EXPECT_TRUE(job.isCancelled());
}

// A loop that ends while a worker still runs its job: the owner's destructor waits for the
// job to finish and leave the loop's context; the hand-back then dies with the loop unrun.
TEST(WorkerPool, ALoopEndingUnderRunningWorkWaitsForItAndRunsNothingAfter) {
  WorkerPool pool(1);
  // Held by pointer so the test can destroy the loop at a chosen moment while the pool, declared
  // earlier, lives on.
  auto loop = std::make_unique<VirtualTimeLoop>();
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  bool resumed = false;
  launch(loop->executor(),
         [](WorkerPool& p, std::atomic<bool>& started, std::atomic<bool>& release, std::atomic<bool>& finished,
            bool& resumed) -> Task<void> {
           co_await onWorker(p, [&] {
             started = true;
             while (!release) std::this_thread::yield();
             finished = true;
           });
           resumed = true;
         }(pool, started, release, finished, resumed));
  loop->context().poll();
  while (!started) std::this_thread::yield();
  std::atomic<bool> ending{false};
  // The main thread will be blocked in the loop's destructor, so another thread has to release the
  // worker. It waits for ending, which is set just before the reset.
  std::thread releaser([&] {
    while (!ending) std::this_thread::yield();
    release = true;
  });
  ending = true;
  loop.reset();
  // Nothing waits between the reset and this check, so a true value shows that the destructor
  // itself waited for the job.
  EXPECT_TRUE(finished);
  EXPECT_FALSE(resumed);
  releaser.join();
}

// The shutdown race itself: a hand-back posted from a worker while the loop ends at once.
// Under ThreadSanitizer, a worker still inside the post when the loop is destroyed is
// reported; in any build, every hand-back runs exactly once and none after its loop.
TEST(WorkerPool, LoopsThatEndRightAfterTheHandBackOutliveTheWorkersPost) {
  // One pool serves all the rounds, so its workers outlive every loop they post to.
  WorkerPool pool(2);
  // A plain int is enough: the additions happen after the co_await, on the thread running the
  // loop, and not on a worker.
  int handedBack = 0;
  constexpr int kRounds = 200;
  for (int i = 0; i < kRounds; ++i) {
    {
      VirtualTimeLoop loop;
      handedBack +=
          loop.run([](WorkerPool& p) -> Task<int> { co_return co_await onWorker(p, [] { return 1; }); }(pool));
    }
    {
      boost::asio::io_context io;
      launch(io.get_executor(), [](WorkerPool& p, int& n) -> Task<void> {
        n += co_await onWorker(p, [] { return 1; });
      }(pool, handedBack));
      io.run();  // ends when the worker lets go of the context
    }
  }
  // Each round adds one through the virtual loop and one through the plain io_context, so 200
  // rounds give 400. A lost hand-back would lower the sum, and a doubled one would raise it.
  EXPECT_EQ(handedBack, 2 * kRounds);
}

Task<int> answerAfter(std::int64_t ms, int answer) {
  co_await delayMillis(ms);
  co_return answer;
}

template <class E>
Task<int> failAfter(std::int64_t ms, E error) {
  co_await delayMillis(ms);
  throw error;
}

// A task's result must be default-constructible to leave the loop; an outcome is not.
template <class T>
Task<std::optional<Outcome<T>>> captured(Task<T> task) {
  co_return co_await capture(std::move(task));
}

TEST(Capture, HandsBackTheValueOrTheOrdinaryFailure) {
  VirtualTimeLoop loop;
  Outcome<int> good = *loop.run(captured(answerAfter(10, 7)));
  ASSERT_TRUE(good.succeeded());
  EXPECT_FALSE(good.failure());
  EXPECT_EQ(good.value(), 7);

  Outcome<int> bad = *loop.run(captured(failAfter(10, std::runtime_error("down"))));
  ASSERT_FALSE(bad.succeeded());
  EXPECT_THROW(bad.value(), std::runtime_error);

  Outcome<void> done = *loop.run(captured(delayMillis(5)));
  EXPECT_TRUE(done.succeeded());
  EXPECT_NO_THROW(done.value());
}

TEST(Capture, LetsCancellationOutOfMemoryAndForeignThrowsPass) {
  VirtualTimeLoop loop;
  EXPECT_THROW(loop.run(captured(failAfter(1, std::bad_alloc()))), std::bad_alloc);
  // An int does not derive from std::exception, so capture has no ordinary failure to store and
  // lets it through.
  EXPECT_THROW(loop.run(captured(failAfter(1, 42))), int);

  bool reachedAfterCapture = false;
  auto job = launch(loop.executor(), [](bool& reached) -> Task<void> {
    co_await capture(answerAfter(1000, 1));
    reached = true;
  }(reachedAfterCapture));
  loop.runCurrent();
  job.cancel();
  // Runs beyond the 1000 ms deadline as well, so if the cancel were turned into an outcome or
  // missed the delay, the line after capture would run and set the flag.
  loop.advanceUntilIdle();
  EXPECT_TRUE(job.isCancelled());
  EXPECT_FALSE(reachedAfterCapture);
}

// Both forms drop what capture would capture and let through what it lets through.
TEST(IgnoreFailure, DropsOrdinaryFailuresOnlyWithOrWithoutSuspending) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    bool dropped;
  };
  const std::vector<Case> cases = {
      {"runtime error", [] { throw std::runtime_error("down"); }, true},
      {"nothing", [] {}, true},
      {"cancellation", [] { throw Cancelled(); }, false},
      {"out of memory", [] { throw std::bad_alloc(); }, false},
      {"foreign", [] { throw 42; }, false},
  };
  VirtualTimeLoop loop;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The callable is taken by value, so its copy sits in the coroutine frame and is still there
    // after the suspension.
    const auto suspending = [](std::function<void()> raise) -> Task<int> {
      co_await delayMillis(1);
      raise();
      co_return 1;
    };
    if (c.dropped) {
      EXPECT_NO_THROW(loop.run(ignoreFailure(suspending(c.raise))));
      EXPECT_NO_THROW(ignoreFailure(c.raise));
    } else {
      // The three cases that pass through share no type, one being an int, so the check asks for
      // any throw.
      EXPECT_ANY_THROW(loop.run(ignoreFailure(suspending(c.raise))));
      EXPECT_ANY_THROW(ignoreFailure(c.raise));
    }
  }
}

}  // namespace
}  // namespace talvora::platform::async
