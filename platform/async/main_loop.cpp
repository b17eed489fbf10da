/*
 * Runs one io_context whose work guard keeps run() from returning when the queue is empty, so
 * stop() is what ends it.
 */
#include "platform/async/main_loop.hpp"

#include "platform/async/affinity.hpp"
#include "platform/async/external_work.hpp"

namespace talvora::platform::async {

MainLoop::MainLoop() : context_(1), guard_(context_.get_executor()) { bindLoopThread(context_); }

MainLoop::~MainLoop() { waitForExternalWork(context_); }

void MainLoop::run() { context_.run(); }

void MainLoop::stop() { context_.stop(); }

}  // namespace talvora::platform::async
