#pragma once

namespace talvora::core::session {

// Told by the outbox's retry loop when a submission gives up with its row still parked.
// Called synchronously in the sending task; nothing is expected back.
class OutboxFlushScheduler {
 public:
  virtual ~OutboxFlushScheduler() = default;
  virtual void scheduleFlush() = 0;

  // The built-in scheduler, which does nothing: the app has no background flush.
  static OutboxFlushScheduler& noOp();
};

}  // namespace talvora::core::session
