#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/async/task.hpp"

namespace talvora::platform::async {

// The main thread's loop: the UI and every coroutine of the app run on it.
class MainLoop {
 public:
  MainLoop();
  // Waits for work running elsewhere (workers, engines) to let go of the context: destroy
  // the engines first.
  ~MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  boost::asio::io_context& context() noexcept { return context_; }
  Executor executor() { return context_.get_executor(); }

  // Runs handlers on the calling thread until stop().
  void run();
  void stop();

 private:
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
};

}  // namespace talvora::platform::async
