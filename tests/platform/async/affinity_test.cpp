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

}  // namespace
}  // namespace talvora::platform::async
