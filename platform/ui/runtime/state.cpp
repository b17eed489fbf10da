/*
 * Tracks who read a state and in which phase: recordRead notes the thread's current scope, and
 * notifyChanged invalidates the noted sinks.
 */
#include "platform/ui/runtime/state.hpp"

namespace talvora::ui::detail {

ReadScope*& currentReadScope() noexcept {
  thread_local ReadScope* scope = nullptr;
  return scope;
}

ScopedReader::ScopedReader(const std::shared_ptr<InvalidationSink>& sink, Phase phase)
    : scope_{sink, sink.get(), phase}, previous_(currentReadScope()) {
  currentReadScope() = &scope_;
}

ScopedReader::~ScopedReader() { currentReadScope() = previous_; }

void StateBase::recordRead() const {
  affinity_.check();
  ReadScope* scope = currentReadScope();
  if (!scope) return;
  for (auto& r : readers_) {
    if (r.raw == scope->raw) {
      // Keeps the earliest phase: read in Draw (2), then in Layout (1), the entry becomes Layout.
      if (scope->phase < r.phase) r.phase = scope->phase;
      return;
    }
  }
  readers_.push_back({scope->sink, scope->raw, scope->phase});
}

void StateBase::notifyChanged() {
  affinity_.check();
  // A change uses up the readers; each must read again to hear of the next one.
  auto readers = std::move(readers_);
  readers_.clear();
  for (auto& r : readers) {
    if (auto sink = r.sink.lock()) sink->invalidate(r.phase);
  }
}

}  // namespace talvora::ui::detail
