/*
 * Checks AsyncMutex with coroutines on a virtual-time loop: exclusion, arrival order, release by
 * the guard, and cancellation of a holder and of a waiter. runCurrent lets coroutines run up to
 * their next wait, while advanceUntilIdle also moves the clock through their delays.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/async/async.hpp"
#include "platform/async/testing/virtual_time_loop.hpp"

namespace talvora::platform::async {
namespace {

using testing::VirtualTimeLoop;

TEST(AsyncMutex, ContendingCoroutinesNeverOverlapAndAcquireInFifoOrder) {
  VirtualTimeLoop loop;
  AsyncMutex mutex;
  int inside = 0;
  int maxInside = 0;
  std::vector<int> order;
  std::vector<Job> jobs;
  for (int i = 0; i < 200; ++i) {
    // The state goes in as parameters, not captures: the lambda object dies with this statement,
    // but the coroutine keeps its parameters.
    jobs.push_back(launch(
        loop.executor(), [](AsyncMutex& m, int& inside, int& maxInside, std::vector<int>& order, int id) -> Task<void> {
          auto guard = co_await m.lock();
          ++inside;
          maxInside = std::max(maxInside, inside);
          order.push_back(id);
          co_await delayMillis(10);  // hold the lock across a suspension
          --inside;
        }(mutex, inside, maxInside, order, i)));
  }
  loop.advanceUntilIdle();
  ASSERT_EQ(order.size(), 200u);
  EXPECT_EQ(maxInside, 1);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  // 200 holders of 10 ms each, one after another. Overlapping ones would finish sooner.
  EXPECT_EQ(loop.now(), 2000);
  EXPECT_FALSE(mutex.isLocked());
}

TEST(AsyncMutex, GuardReleasesOnExceptionAndOnCancellation) {
  VirtualTimeLoop loop;
  AsyncMutex mutex;

  // Exception while holding.
  EXPECT_THROW(loop.run([](AsyncMutex& m) -> Task<void> {
    auto guard = co_await m.lock();
    throw std::runtime_error("boom");
  }(mutex)),
               std::runtime_error);
  EXPECT_FALSE(mutex.isLocked());

  // Cancelled while holding (suspended inside the critical section).
  auto holder = launch(loop.executor(), [](AsyncMutex& m) -> Task<void> {
    auto guard = co_await m.lock();
    co_await delayMillis(60000);
  }(mutex));
  loop.runCurrent();
  EXPECT_TRUE(mutex.isLocked());
  holder.cancel();
  // The cancellation ends the 60-second wait early, and unwinding the coroutine destroys the
  // guard.
  loop.runCurrent();
  EXPECT_TRUE(holder.isCancelled());
  EXPECT_FALSE(mutex.isLocked());
}

TEST(AsyncMutex, CancelledWaiterLeavesTheQueueWithoutTakingTheLock) {
  VirtualTimeLoop loop;
  AsyncMutex mutex;
  std::vector<int> acquired;
  auto body = [](AsyncMutex& m, std::vector<int>& acquired, int id) -> Task<void> {
    auto guard = co_await m.lock();
    acquired.push_back(id);
    co_await delayMillis(100);
  };
  auto first = launch(loop.executor(), body(mutex, acquired, 1));
  auto second = launch(loop.executor(), body(mutex, acquired, 2));
  auto third = launch(loop.executor(), body(mutex, acquired, 3));
  // Now the first holds the lock and the other two are queued behind it.
  loop.runCurrent();
  second.cancel();
  loop.runCurrent();
  EXPECT_TRUE(second.isCancelled());
  loop.advanceUntilIdle();
  // The lock passes from 1 straight to 3, so the cancelled waiter neither ran nor blocked the
  // queue.
  EXPECT_EQ(acquired, (std::vector<int>{1, 3}));
  EXPECT_FALSE(mutex.isLocked());
}

TEST(AsyncMutex, IsNotReentrant) {
  VirtualTimeLoop loop;
  AsyncMutex mutex;
  EXPECT_TRUE(mutex.tryLock());
  EXPECT_FALSE(mutex.tryLock());
  // tryLock returns a bool and no guard, so the release is up to the caller.
  mutex.unlock();
  EXPECT_FALSE(mutex.isLocked());
}

}  // namespace
}  // namespace talvora::platform::async
