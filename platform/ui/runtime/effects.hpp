#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <source_location>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/async/job.hpp"
#include "platform/async/task.hpp"
#include "platform/ui/runtime/composer.hpp"

namespace talvora::ui {

namespace detail {

// Keeps the effect's callable alive for as long as its coroutine runs: a coroutine lambda's
// captures live in the lambda object, not in the coroutine frame.
template <class F>
async::Task<void> runHeld(std::shared_ptr<F> fn) {
  co_await (*fn)();
}

// Reports a launched task's failure to the composition's handler, never a cancellation.
ErrorHandler effectFailureHandler(Composer& c);
void reportToComposition(Composer& c, std::exception_ptr e);

struct EffectKeyBase {
  virtual ~EffectKeyBase() = default;
  virtual bool equals(const EffectKeyBase& o) const = 0;
};
template <class K>
struct EffectKey final : EffectKeyBase {
  explicit EffectKey(K k) : key(std::move(k)) {}
  bool equals(const EffectKeyBase& o) const override {
    auto* other = dynamic_cast<const EffectKey*>(&o);
    return other && other->key == key;
  }
  K key;
};

struct LaunchedEffectSlot final : Slot {
  std::unique_ptr<EffectKeyBase> key;
  async::Job job;
  void onForgotten() override { job.cancel(); }
};

struct DisposableEffectSlot final : Slot {
  std::unique_ptr<EffectKeyBase> key;
  std::function<void()> cleanup;
  bool alive = true;
  void onForgotten() override;
};

// Starts a new effect group for key; true when the effect must (re)start.
template <class K>
bool effectKeyChanged(std::unique_ptr<EffectKeyBase>& stored, const K& key) {
  EffectKey<K> probe(key);
  if (stored && stored->equals(probe)) return false;
  stored = std::make_unique<EffectKey<K>>(key);
  return true;
}

void launchEffect(Composer& c, LaunchedEffectSlot* slot, std::function<async::Task<void>()> start);

}  // namespace detail

// Runs block as a coroutine on the main executor after the composition that first shows
// this call; a change of key cancels the running block and starts it again; leaving the
// composition cancels it. Failures other than cancellation go to the error handler.
// The block outlives the composition pass: capture by value (state handles are cheap).
template <class K, class F>
requires std::equality_comparable<K>
void LaunchedEffect(const K& key, F block, std::source_location loc = std::source_location::current()) {
  Composer& c = currentComposer();
  c.startGroup(keyOf(loc));
  auto& g = c.currentGroup();
  auto* slot = dynamic_cast<detail::LaunchedEffectSlot*>(g.slot.get());
  if (!slot) {
    auto fresh = std::make_unique<detail::LaunchedEffectSlot>();
    slot = fresh.get();
    c.replaceSlot(std::move(fresh));
  }
  if (detail::effectKeyChanged(slot->key, key)) {
    auto held = std::make_shared<F>(std::move(block));
    detail::launchEffect(c, slot, [held] { return detail::runHeld(held); });
  }
  c.endGroup();
}

// What a DisposableEffect block returns: the clean-up to run before the next run and when
// the effect leaves.
struct DisposableEffectResult {
  std::function<void()> cleanup;
};
inline DisposableEffectResult onDispose(std::function<void()> fn) { return {std::move(fn)}; }

// Runs block after the pass (and again after a key change); clean-ups of every effect run
// before the new runs, and runs follow call order.
template <class K, class F>
requires std::equality_comparable<K>
void DisposableEffect(const K& key, F block, std::source_location loc = std::source_location::current()) {
  Composer& c = currentComposer();
  c.startGroup(keyOf(loc));
  auto& g = c.currentGroup();
  auto* slot = dynamic_cast<detail::DisposableEffectSlot*>(g.slot.get());
  if (!slot) {
    auto fresh = std::make_unique<detail::DisposableEffectSlot>();
    slot = fresh.get();
    c.replaceSlot(std::move(fresh));
  }
  if (detail::effectKeyChanged(slot->key, key)) {
    c.onApplyCleanup([slot] {
      if (auto fn = std::exchange(slot->cleanup, nullptr)) fn();
    });
    c.onApplyRun([slot, b = std::move(block)]() mutable {
      if (!slot->alive) return;
      slot->cleanup = b().cleanup;
    });
  }
  c.endGroup();
}

// Runs fn after every successful composition pass.
void SideEffect(std::function<void()> fn, std::source_location loc = std::source_location::current());

// Launches tasks from callbacks; everything it launched is cancelled when its call site
// leaves the composition.
class CoroutineScope {
 public:
  CoroutineScope() = default;
  CoroutineScope(async::Executor ex, ErrorHandler onFailure);

  void launch(async::Task<void> task) const;
  // Runs a callable that returns Task<void>, keeping the callable (and its captures) alive
  // while the task runs.
  template <class F>
  requires std::invocable<F&>
  void launch(F fn) const {
    auto held = std::make_shared<F>(std::move(fn));
    launch(detail::runHeld(held));
  }
  void cancel() const;
  bool isActive() const;
  void onForgotten() { cancel(); }

 private:
  struct State;
  std::shared_ptr<State> state_;
};

CoroutineScope& rememberCoroutineScope(std::source_location loc = std::source_location::current());

}  // namespace talvora::ui
