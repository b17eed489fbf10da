/*
 * Queues effects on the composer during a pass, so that their code runs when the pass is applied,
 * and ties the tasks they start to a slot or a scope that can cancel them. Failures travel through
 * a handler that holds the composition weakly, so a task may outlive it.
 */
#include "platform/ui/runtime/effects.hpp"

#include "platform/async/cancellation.hpp"
#include "platform/async/task_scope.hpp"
#include "platform/ui/runtime/composition.hpp"
#include "platform/ui/runtime/remember.hpp"

namespace talvora::ui {

namespace detail {

ErrorHandler effectFailureHandler(Composer& c) {
  // A task may fail after its composition is gone; then nobody is told.
  return [weak = c.composition().weakSelf()](std::exception_ptr e) {
    if (Composition* composition = weak.get()) composition->reportError(e);
  };
}

void reportToComposition(Composer& c, std::exception_ptr e) { c.composition().reportError(e); }

void DisposableEffectSlot::onForgotten() {
  // A run still queued for this slot checks alive and returns, so no clean-up gets stored after
  // the last one ran.
  alive = false;
  if (auto fn = std::exchange(cleanup, nullptr)) fn();
}

void launchEffect(Composer& c, LaunchedEffectSlot* slot, std::function<async::Task<void>()> start) {
  // Cancels the job of the previous key before the run queued below overwrites it.
  c.onApplyCleanup([slot] { slot->job.cancel(); });
  auto ex = c.executor();
  auto onFailure = effectFailureHandler(c);
  c.onApplyRun([slot, ex, onFailure, start = std::move(start)] { slot->job = async::launch(ex, start(), onFailure); });
}

}  // namespace detail

void SideEffect(std::function<void()> fn, std::source_location loc) {
  Composer& c = currentComposer();
  c.startGroup(keyOf(loc));
  c.onApplyRun(std::move(fn));
  c.endGroup();
}

struct CoroutineScope::State {
  State(async::Executor ex, ErrorHandler failures)
      : tasks(std::move(ex), async::TaskScope::OnFailure::KeepSiblings), onFailure(std::move(failures)) {}
  async::TaskScope tasks;  // each task fails alone, reported to onFailure
  ErrorHandler onFailure;
  bool active = true;
};

CoroutineScope::CoroutineScope(async::Executor ex, ErrorHandler onFailure)
    : state_(std::make_shared<State>(std::move(ex), std::move(onFailure))) {}

void CoroutineScope::launch(async::Task<void> task) const {
  if (!state_ || !state_->active) return;
  state_->tasks.launch(std::move(task), state_->onFailure);
}

void CoroutineScope::cancel() const {
  if (!state_) return;
  // Copies of the scope share this state, so launches through any of them are dropped from here
  // on, even those made while the tasks are being cancelled.
  state_->active = false;
  state_->tasks.cancel();
}

bool CoroutineScope::isActive() const { return state_ && state_->active; }

CoroutineScope& rememberCoroutineScope(std::source_location loc) {
  Composer& c = currentComposer();
  auto make = [&] { return CoroutineScope(c.executor(), detail::effectFailureHandler(c)); };
  return remember(make, loc);
}

}  // namespace talvora::ui
