#include <gtest/gtest.h>

#include <thread>

#include <boost/asio/io_context.hpp>

#include "platform/async/affinity.hpp"
#include "platform/async/testing/virtual_time_loop.hpp"

namespace talvora::platform::async {
namespace {

TEST(ThreadAffinity, ACallFromAnotherThreadStopsAnAssertingBuild) {
  if (!kChecksAffinity) GTEST_SKIP() << "the checks are compiled out of this build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::VirtualTimeLoop loop;
  ThreadAffinity owned;
  // The loop's own thread passes, whether or not the loop is running.
  assertOnExecutor(loop.executor());
  owned.check();

  EXPECT_DEATH(std::thread([&] { assertOnExecutor(loop.executor()); }).join(), "does not belong");
  EXPECT_DEATH(std::thread([&] { owned.check(); }).join(), "does not belong");

  // A context bound to no thread has none to check.
  boost::asio::io_context unbound;
  std::thread([&] { assertOnExecutor(unbound.get_executor()); }).join();
}

// The checks' off side, in the optimised build without assertions that users run: a call
// from another thread goes through.
TEST(ThreadAffinity, ACallFromAnotherThreadPassesABuildWithoutAssertions) {
  if (kChecksAffinity) GTEST_SKIP() << "the checks are compiled into this build";
  testing::VirtualTimeLoop loop;
  ThreadAffinity owned;
  bool passed = false;
  std::thread([&] {
    assertOnExecutor(loop.executor());
    owned.check();
    passed = true;
  }).join();
  EXPECT_TRUE(passed);
}

}  // namespace
}  // namespace talvora::platform::async
