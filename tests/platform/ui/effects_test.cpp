/*
 * Runs effects, remembered coroutine scopes and frame waits inside a UiTest composition and checks
 * when they start, finish, fail or get cancelled. Each test sets its content once, then drives it
 * from outside by changing state and moving the test's clock. What the coroutines and callbacks
 * did reaches the assertions through local variables captured by reference, or through the
 * failures UiTest collects. The order of state changes and clock steps decides which runs have
 * time to finish.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/async/cancellation.hpp"
#include "platform/async/time.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/runtime/effects.hpp"
#include "platform/ui/runtime/frame_clock.hpp"
#include "platform/ui/runtime/remember.hpp"
#include "platform/ui/testing/ui_test.hpp"

namespace talvora::ui {
namespace {

using testing::UiTest;

TEST(Effects, LaunchedEffectRestartsOnAKeyChangeAndIsCancelledOnLeave) {
  UiTest t;
  auto key = mutableStateOf(1);
  auto shown = mutableStateOf(true);
  std::vector<std::string> log;
  t.setContent([&] {
    if (!shown.value()) return;
    const int k = key.value();
    // The lambda takes its own copy of k, so a run goes on logging the key it started with after
    // the state has moved on.
    LaunchedEffect(k, [k, &log]() -> async::Task<void> {
      log.push_back("start " + std::to_string(k));
      try {
        co_await async::delayMillis(1000);
        log.push_back("done " + std::to_string(k));
      } catch (...) {
        if (async::isCancellation(std::current_exception())) log.push_back("cancelled " + std::to_string(k));
        // Rethrown so the task still ends as cancelled; the empty failure list at the end shows
        // that a cancellation does not count as a failure.
        throw;
      }
    });
  });
  t.advanceTimeBy(10);
  key.setValue(2);
  // Run 1 had 10 of its 1000 ms when the key changed, so it is cancelled; run 2 gets its full 1000
  // ms and logs "done 2" before key 3 arrives.
  t.advanceTimeBy(1000);
  key.setValue(3);
  t.advanceTimeBy(10);
  shown.setValue(false);
  t.advanceTimeBy(2000);
  // The old run hears its cancellation at its next resumption, so only the set is fixed.
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{"cancelled 1", "cancelled 3", "done 2", "start 1", "start 2", "start 3"}));
  EXPECT_TRUE(t.failures().empty());
}

TEST(Effects, FailuresOfEffectsAndLaunchedTasksAreContained) {
  UiTest t;
  CoroutineScope* scope = nullptr;
  t.setContent([&] {
    LaunchedEffect(0, []() -> async::Task<void> {
      co_await async::delayMillis(5);
      throw std::runtime_error("effect failed");
    });
    DisposableEffect(0, [] {
      throw std::runtime_error("disposable failed");
      // Never reached, but it gives the lambda its return type; with the throw alone that would be
      // void.
      return onDispose([] {});
    });
    SideEffect([] { throw std::logic_error("side effect failed"); });
    scope = &rememberCoroutineScope();
  });
  auto failing = []() -> async::Task<void> {
    co_await async::delayMillis(1);
    throw std::runtime_error("task failed");
  };
  scope->launch(failing);
  t.advanceTimeBy(50);
  // One failure each from the effect at 5 ms, the disposable, the side effect and the launched
  // task at 1 ms; none stops the others.
  EXPECT_EQ(t.failures().size(), 4u) << t.failureMessages();
}

TEST(Effects, DisposableEffectsCleanUpBeforeNewRunsInCallOrder) {
  UiTest t;
  auto version = mutableStateOf(0);
  auto shown = mutableStateOf(true);
  std::vector<std::string> log;
  t.setContent([&] {
    if (!shown.value()) return;
    const int k = version.value();
    for (const char* name : {"a", "b"}) {
      // Keyed by name so each turn of the loop keeps an effect of its own.
      key(std::string(name), [&] {
        DisposableEffect(k, [name, k, &log] {
          log.push_back(std::string("run ") + name + std::to_string(k));
          return onDispose([name, k, &log] { log.push_back(std::string("clean ") + name + std::to_string(k)); });
        });
      });
    }
  });
  version.setValue(1);
  t.waitForIdle();
  shown.setValue(false);
  t.waitForIdle();
  // On a key change both old cleanups run, in call order, before either new run; on leaving, the
  // cleanups go backwards, b1 before a1.
  EXPECT_EQ(log, (std::vector<std::string>{"run a0", "run b0", "clean a0", "clean b0", "run a1", "run b1", "clean b1",
                                           "clean a1"}));
}

TEST(Effects, RememberUpdatedStateGivesALongEffectTheLatestCallback) {
  UiTest t;
  auto label = mutableStateOf(std::string("first"));
  std::vector<std::string> calls;
  t.setContent([&] {
    std::function<void()> cb = [l = label.value(), &calls] { calls.push_back(l); };
    auto latest = rememberUpdatedState(cb);
    // The constant key keeps the first run alive through the label change, so only the state
    // behind latest can bring it the second callback.
    LaunchedEffect(0, [latest]() -> async::Task<void> {
      co_await async::delayMillis(100);
      latest.peek()();
    });
  });
  label.setValue("second");
  t.advanceTimeBy(200);
  EXPECT_EQ(calls, std::vector<std::string>{"second"});
}

TEST(Effects, RememberedCoroutineScopeIsCancelledOnLeave) {
  UiTest t;
  auto shown = mutableStateOf(true);
  CoroutineScope scope;
  bool finished = false;
  t.setContent([&] {
    if (shown.value()) scope = rememberCoroutineScope();
  });
  auto work = [&finished]() -> async::Task<void> {
    co_await async::delayMillis(100);
    finished = true;
  };
  scope.launch(work);
  shown.setValue(false);
  t.advanceTimeBy(500);
  // The clock went 400 ms past the delay, so an unset flag means cancelled, not merely still
  // waiting.
  EXPECT_FALSE(finished);
  EXPECT_FALSE(scope.isActive());
}

TEST(Effects, FramesComeOnlyWhileAwaitedAndCarryTheFrameTime) {
  UiTest t;
  std::vector<std::int64_t> frames;
  auto running = mutableStateOf(true);
  t.setContent([&] {
    if (!running.value()) return;
    LaunchedEffect(0, [&frames]() -> async::Task<void> {
      for (int i = 0; i < 3; ++i) {
        auto record = [&frames](std::int64_t ms) {
          frames.push_back(ms);
          return ms;
        };
        co_await withFrameMillis(record);
      }
    });
  });
  t.advanceTimeBy(100);
  // Frames are 16 ms apart, so 100 ms has room for six; just the three awaited ones are recorded.
  EXPECT_EQ(frames, (std::vector<std::int64_t>{16, 32, 48}));
  EXPECT_FALSE(frameClock(t.executor()).hasAwaiters());
  EXPECT_FALSE(t.composition().needsFrame() && t.composition().needsCompose());
}

}  // namespace
}  // namespace talvora::ui
