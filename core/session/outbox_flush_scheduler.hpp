#pragma once

namespace talvora::core::session {

// Told by the outbox's retry loop when a submission gives up with its row still parked.
// Called synchronously in the sending task; nothing is expected back.
class OutboxFlushScheduler {
 public:
  virtual ~OutboxFlushScheduler() = default;
  virtual void scheduleFlush() = 0;
};

// The scheduler of the app, which has no background flush: it does nothing. Owned by
// whoever builds the outbox, like the outbox's worker pool.
class NoFlushScheduler final : public OutboxFlushScheduler {
 public:
  void scheduleFlush() override {}
};

}  // namespace talvora::core::session
