/*
 * Counts, for each execution context, the work that runs outside its loop. One count object is
 * shared by an Asio service, which use_service creates on first use, and by the holds on that
 * context. It keeps two numbers under one mutex: completions yet to run on the loop, which
 * hasPendingExternalWork reads, and holds not yet released, which waitForExternalWork blocks on.
 */
#include "platform/async/external_work.hpp"

#include <condition_variable>
#include <mutex>

#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>

namespace talvora::platform::async {

namespace detail {

// Shared by the context's service and every hold, so a hold can release its count after
// the context is gone.
class ExternalWorkCount {
 public:
  void begin() {
    std::lock_guard lock(mutex_);
    ++pending_;
    ++held_;
  }
  void arrive() {
    std::lock_guard lock(mutex_);
    --pending_;
  }
  // A hold dropped without a post has no completion to lower pending_, so it is lowered here. With
  // a post, begin() gives pending 1 and held 1, end(true) leaves 1 and 0, and arrive() brings
  // pending to 0; arrive() may also run before end().
  void end(bool arrived) {
    std::lock_guard lock(mutex_);
    if (!arrived) --pending_;
    if (--held_ == 0) released_.notify_all();
  }
  bool pending() const {
    std::lock_guard lock(mutex_);
    return pending_ > 0;
  }
  void waitReleased() {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return held_ == 0; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  int pending_ = 0;
  int held_ = 0;
};

}  // namespace detail

namespace {

class ExternalWorkService : public boost::asio::execution_context::service {
 public:
  static inline boost::asio::execution_context::id id;
  explicit ExternalWorkService(boost::asio::execution_context& ctx)
      : service(ctx), count(std::make_shared<detail::ExternalWorkCount>()) {}
  void shutdown() override {}

  const std::shared_ptr<detail::ExternalWorkCount> count;
};

detail::ExternalWorkCount& countOf(boost::asio::execution_context& ctx) {
  return *boost::asio::use_service<ExternalWorkService>(ctx).count;
}

}  // namespace

ExternalWork::ExternalWork(const Executor& home)
    : work_(boost::asio::prefer(home, boost::asio::execution::outstanding_work.tracked)),
      count_(boost::asio::use_service<ExternalWorkService>(boost::asio::query(home, boost::asio::execution::context))
                 .count) {
  count_->begin();
}

// The source is left with a null count_, so its destructor releases nothing and the hold is
// counted once.
ExternalWork::ExternalWork(ExternalWork&& other) noexcept
    : work_(std::exchange(other.work_, Executor())),
      count_(std::move(other.count_)),
      arrived_(std::exchange(other.arrived_, false)) {}

ExternalWork& ExternalWork::operator=(ExternalWork&& other) noexcept {
  if (this != &other) {
    reset();
    work_ = std::exchange(other.work_, Executor());
    count_ = std::move(other.count_);
    arrived_ = std::exchange(other.arrived_, false);
  }
  return *this;
}

void ExternalWork::reset() noexcept {
  work_ = Executor();
  // Moving count_ out makes a second reset() harmless, as when the destructor follows postBack().
  if (auto count = std::move(count_)) count->end(std::exchange(arrived_, false));
}

void ExternalWork::markArrived(detail::ExternalWorkCount& count) noexcept { count.arrive(); }

bool hasPendingExternalWork(boost::asio::execution_context& ctx) { return countOf(ctx).pending(); }

void waitForExternalWork(boost::asio::execution_context& ctx) { countOf(ctx).waitReleased(); }

}  // namespace talvora::platform::async
