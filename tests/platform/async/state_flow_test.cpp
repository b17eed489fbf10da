/*
 * Checks what a state flow delivers and when: a collector starts from the current value, writes of
 * an equal value wake nobody, and writes made between two turns of the loop collapse into the
 * latest. Most tests use a virtual-time loop that delivers nothing until it is run, so they write,
 * run the loop and then compare what was seen. The burst test needs real overlap, so it polls an
 * io_context while a second thread writes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "platform/async/async.hpp"
#include "platform/async/testing/virtual_time_loop.hpp"

namespace talvora::platform::async {
namespace {

using testing::VirtualTimeLoop;

TEST(StateFlow, CollectorSeesCurrentThenLatestAndEqualValuesNotifyNobody) {
  VirtualTimeLoop loop;
  MutableStateFlow<int> flow(1);
  StateFlow<int> view = flow.asStateFlow();
  std::vector<int> seen;
  auto job = launch(loop.executor(), view.collect([&](const int& v) { seen.push_back(v); }));
  loop.runCurrent();
  EXPECT_EQ(seen, (std::vector<int>{1}));

  flow = 1;  // equal: nothing
  loop.runCurrent();
  EXPECT_EQ(seen, (std::vector<int>{1}));

  flow = 2;
  flow = 3;  // conflated: the collector sees the latest only
  loop.runCurrent();
  EXPECT_EQ(seen, (std::vector<int>{1, 3}));

  job.cancel();
  loop.runCurrent();
  EXPECT_TRUE(job.isCancelled());
  flow = 4;
  loop.runCurrent();
  EXPECT_EQ(seen.back(), 3);
}

TEST(StateFlow, SubscriptionRunsOnItsExecutorUntilReset) {
  VirtualTimeLoop loop;
  MutableStateFlow<std::string> flow("a");
  std::vector<std::string> seen;
  auto sub = flow.subscribe(loop.executor(), [&](const std::string& v) { seen.push_back(v); });
  flow = "a";
  flow = "b";
  EXPECT_TRUE(seen.empty());  // delivered by the loop, not inline
  loop.runCurrent();
  // Unlike collect, subscribe did not hand over the value already held: "a" is missing, and "b"
  // comes first.
  EXPECT_EQ(seen, (std::vector<std::string>{"b"}));
  sub.reset();
  flow = "c";
  loop.runCurrent();
  EXPECT_EQ(seen.size(), 1u);
}

TEST(StateFlow, UpdateIsACompareAndSetLoopAcrossThreads) {
  MutableStateFlow<int> flow(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) flow.update([](int v) { return v + 1; });
    });
  }
  for (auto& th : threads) th.join();
  // Four threads of 10000 increments each make 40000; one update lost between read and write would
  // leave the total lower.
  EXPECT_EQ(flow.value(), 40000);
  EXPECT_FALSE(flow.compareAndSet(1, 5));
  EXPECT_TRUE(flow.compareAndSet(40000, 5));
  EXPECT_EQ(flow.value(), 5);
}

TEST(StateFlow, ACollectorAlwaysEndsOnTheNewestValueWhileAnotherThreadWrites) {
  boost::asio::io_context io;
  MutableStateFlow<int> flow(0);
  int last = -1;
  auto job = launch(io.get_executor(), flow.collect([&](const int& v) { last = v; }));
  io.poll();
  // Many short bursts, each ending while the collector may be between reading the value
  // and reading its version: the newest value must arrive after every burst.
  int written = 0;
  for (int burst = 0; burst < 300; ++burst) {
    std::atomic<bool> done{false};
    std::thread writer([&flow, &done, from = written] {
      for (int i = 1; i <= 64; ++i) flow.setValue(from + i);
      done = true;
    });
    while (!done) io.poll();
    writer.join();
    written += 64;
    // The loop above may stop on the flag with a notification still queued, so one more poll
    // delivers it before the check.
    io.poll();
    ASSERT_EQ(last, written) << "burst " << burst;
  }
  job.cancel();
  io.poll();
}

TEST(StateFlow, FirstWaitsForAMatchingValue) {
  VirtualTimeLoop loop;
  MutableStateFlow<int> flow(0);
  auto setter = launch(loop.executor(), [](MutableStateFlow<int>& f) -> Task<void> {
    for (int i = 1; i <= 5; ++i) {
      co_await delayMillis(100);
      f = i;
    }
  }(flow));
  int got = loop.run(flow.first([](int v) { return v >= 3; }));
  EXPECT_EQ(got, 3);
  // The setter writes 1, 2 and 3 at 100, 200 and 300 ms, so the wait ends there without 4 or 5.
  EXPECT_EQ(loop.now(), 300);
}

}  // namespace
}  // namespace talvora::platform::async
