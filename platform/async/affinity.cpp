/*
 * Records which thread an io_context belongs to as a service stored in that context, and checks
 * callers against it. A thread currently running the context also passes, as does any caller when
 * no thread was bound.
 */
#include "platform/async/affinity.hpp"

#include <cstdio>
#include <cstdlib>

namespace talvora::platform::async {

namespace {

class LoopThread : public boost::asio::execution_context::service {
 public:
  static inline boost::asio::execution_context::id id;

  // Created by the thread it binds.
  explicit LoopThread(boost::asio::execution_context& ctx) : service(ctx), thread(std::this_thread::get_id()) {}
  void shutdown() override {}

  const std::thread::id thread;
};

}  // namespace

// use_service creates the service only on the first call, so binding again from another thread
// keeps the first thread.
void bindLoopThread(boost::asio::io_context& ctx) { boost::asio::use_service<LoopThread>(ctx); }

namespace detail {

bool onExecutorThread(const Executor& ex) noexcept {
  const auto* io = ex.target<boost::asio::io_context::executor_type>();
  if (io == nullptr) return true;
  if (io->running_in_this_thread()) return true;
  auto& ctx = io->context();
  // Must precede use_service, which would otherwise create the service and bind the context to
  // whichever thread is asking.
  if (!boost::asio::has_service<LoopThread>(ctx)) return true;
  return boost::asio::use_service<LoopThread>(ctx).thread == std::this_thread::get_id();
}

void affinityViolated(base::SourceLocation where) noexcept {
  std::fprintf(stderr, "%s:%u: %s called from a thread it does not belong to\n", where.file_name(),
               static_cast<unsigned>(where.line()), where.function_name());
  std::abort();
}

}  // namespace detail

}  // namespace talvora::platform::async
