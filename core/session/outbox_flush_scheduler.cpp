#include "core/session/outbox_flush_scheduler.hpp"

namespace talvora::core::session {

namespace {

class NoOpFlushScheduler final : public OutboxFlushScheduler {
 public:
  void scheduleFlush() override {}
};

}  // namespace

OutboxFlushScheduler& OutboxFlushScheduler::noOp() {
  static NoOpFlushScheduler instance;
  return instance;
}

}  // namespace talvora::core::session
