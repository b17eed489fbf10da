#include <gtest/gtest.h>

#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/async/job.hpp"
#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/http/detail/engine_wait.hpp"

namespace talvora::platform::http {
namespace {

// An engine thread that wakes its waiter at once.
async::Task<int> wokenFrom(std::thread& engine) {
  const auto arm = [&engine](detail::EngineWaiterPtr w) { engine = std::thread([w = std::move(w)] { w->wake(); }); };
  const auto onCancel = [] {};
  auto [ec] = co_await detail::waitForEngine(arm, onCancel, boost::asio::as_tuple(boost::asio::use_awaitable));
  co_return ec ? 0 : 1;
}

// The engine's wake posts to the waiter's loop, which may run it and end at once: the loop
// must not be destroyed while the engine is still inside the post (ThreadSanitizer sees it
// when it is), and every wake arrives once.
TEST(EngineWaiter, LoopsThatEndRightAfterTheWakeOutliveTheEnginesPost) {
  constexpr int kRounds = 200;
  int woken = 0;
  for (int i = 0; i < kRounds; ++i) {
    std::thread engine;
    {
      async::testing::VirtualTimeLoop loop;
      woken += loop.run(wokenFrom(engine));
    }
    engine.join();
    {
      boost::asio::io_context io;
      async::launch(io.get_executor(), [](std::thread& engine, int& woken) -> async::Task<void> {
        woken += co_await wokenFrom(engine);
      }(engine, woken));
      io.run();
    }
    engine.join();
  }
  EXPECT_EQ(woken, 2 * kRounds);
}

}  // namespace
}  // namespace talvora::platform::http
