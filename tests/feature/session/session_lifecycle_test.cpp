// The lifecycle coordinator: loads and reconciles one at a time, the connectivity belief
// and its three cases, and the guarded status changes.

#include "feature/session/engine/session_lifecycle_coordinator.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/async/job.hpp"
#include "platform/async/time.hpp"
#include "tests/feature/session/engine_fixture.hpp"

namespace talvora::feature::session {
namespace {

using Probe = SessionPlayerControllerProbe;
using platform::async::Task;
using testing::Engine;
using testing::sceneMessage;
using Call = testing::FakeSessionTransport::Call;

// Makes snapshot reads fail while other calls go through. The hook stays in place until a test
// resets `before` to nullptr.
void failSnapshots(Engine& e) {
  e.transport->before = [](const Call& call) -> Task<void> {
    if (call.member == "playerSnapshot") throw std::runtime_error("offline");
    co_return;
  };
}

TEST(SessionLifecycle, AReconcileSkipsWithoutARequestWhileOfflineOrWithATurnInFlight) {
  Engine e;
  e.open();
  e.loop.run(e.controller.updateConnectivity(false));
  EXPECT_TRUE(e.state().lifecycle.offline);
  // The skip is remembered as a debt, which the next check reads, and the call list stays empty
  // because nothing reached the transport.
  EXPECT_EQ(e.loop.run(e.controller.reconcileForeground()), ForegroundReconcileResult::SKIPPED);
  EXPECT_TRUE(Probe::lifecycle(e.controller).needsReconcile());
  EXPECT_TRUE(e.transport->calls.empty());

  Engine f;
  f.open();
  // Sets the flag straight in the state, so no real turn is running and a request in the call list
  // could only come from the reconcile.
  Probe::update(f.controller, [](const SessionUiState& s) {
    SessionUiState next = s;
    next.interaction.turnInFlight = true;
    return next;
  });
  EXPECT_EQ(f.loop.run(f.controller.reconcileForeground()), ForegroundReconcileResult::SKIPPED);
  EXPECT_TRUE(Probe::lifecycle(f.controller).needsReconcile());
  EXPECT_TRUE(f.transport->calls.empty());
}

TEST(SessionLifecycle, AReconcileWaitsBehindALoadAndSeesItsOutcome) {
  Engine e;
  e.serve({sceneMessage("a-1", "Fog.")});
  std::vector<std::string> log;
  // Logs the virtual time at which each snapshot read starts and holds it for 100 ms, which leaves
  // a window in which a second read could overlap.
  e.transport->before = [&](const Call& call) -> Task<void> {
    if (call.member != "playerSnapshot") co_return;
    log.push_back("read at " + std::to_string(e.loop.now()));
    co_await platform::async::delayMillis(100);
  };
  auto load = platform::async::launch(e.loop.executor(), e.controller.load());
  // Lets the load start and reach its delay before the reconcile is launched, so the load is the
  // one in front.
  e.loop.runCurrent();
  std::optional<ForegroundReconcileResult> reconciled;
  // Kept in a named variable because the coroutine reaches its captures through the lambda object,
  // which therefore has to outlive the job.
  auto reconcile = [&]() -> Task<void> { reconciled = co_await e.controller.reconcileForeground(); };
  auto job = platform::async::launch(e.loop.executor(), reconcile());
  // At 100 the load finishes and the reconcile starts its own read, which takes until 200. The log
  // shows 0 and 100, so the reads ran one after the other.
  e.loop.advanceBy(100);
  EXPECT_TRUE(load.isCompleted());
  EXPECT_FALSE(reconciled);  // its own read is under way
  e.loop.advanceBy(100);
  EXPECT_EQ(log, (std::vector<std::string>{"read at 0", "read at 100"}));
  EXPECT_EQ(reconciled, ForegroundReconcileResult::UNCHANGED);  // the head has not moved
  EXPECT_FALSE(Probe::lifecycle(e.controller).needsReconcile());
}

TEST(SessionLifecycle, ALoadClearsTheOwedReconcileOnlyWhenItSucceeds) {
  Engine e;
  e.serve({sceneMessage("a-1", "Fog.")});
  failSnapshots(e);
  e.loop.run(e.controller.load());  // fails; owes nothing yet
  EXPECT_FALSE(Probe::lifecycle(e.controller).needsReconcile());
  // A failed reconcile is still owed, just like a skipped one. The next load fails as well and
  // must not cancel that debt; the first successful load does.
  EXPECT_EQ(e.loop.run(e.controller.reconcileForeground()), ForegroundReconcileResult::FAILED);
  EXPECT_TRUE(Probe::lifecycle(e.controller).needsReconcile());
  e.loop.run(e.controller.load());  // fails again
  EXPECT_TRUE(Probe::lifecycle(e.controller).needsReconcile());
  e.transport->before = nullptr;
  e.loop.run(e.controller.load());
  EXPECT_FALSE(Probe::lifecycle(e.controller).needsReconcile());
}

TEST(SessionLifecycle, RegainedConnectivityReconcilesReloadsOrClearsTheMark) {
  {  // a: a reconcile is owed
    Engine e;
    e.open();
    e.loop.run(e.controller.updateConnectivity(false));
    e.loop.run(e.controller.reconcileForeground());  // skipped, owed
    e.loop.run(e.controller.updateConnectivity(true));
    EXPECT_EQ(e.transport->count("playerSnapshot"), 1U);
    EXPECT_FALSE(e.state().lifecycle.offline);
    EXPECT_FALSE(Probe::lifecycle(e.controller).needsReconcile());
  }
  {  // b: the cached transcript is shown
    Engine e;
    // Gives the store a saved transcript, so that the failing load below has something to fall
    // back on.
    e.store->saved["sess-1"] = {sceneMessage("a-1", "Cached.")};
    e.serve({sceneMessage("a-1", "Live.")});
    failSnapshots(e);
    e.loop.run(e.controller.load());
    // The rest of this case means nothing unless the cached transcript is on show, hence ASSERT.
    ASSERT_TRUE(Probe::loader(e.controller).cachedTranscriptShown());
    e.transport->before = nullptr;
    e.loop.run(e.controller.updateConnectivity(true));  // already online: the mark stays
    EXPECT_TRUE(e.state().lifecycle.offline);
    // The coordinator has to believe it is offline first, since only a change from offline to
    // online triggers the reload.
    e.loop.run(e.controller.updateConnectivity(false));
    // Drops the calls of the failed load, so the count below covers the reload alone.
    e.transport->calls.clear();
    e.loop.run(e.controller.updateConnectivity(true));
    EXPECT_EQ(e.transport->count("playerSnapshot"), 1U);
    EXPECT_FALSE(e.state().lifecycle.offline);
    EXPECT_FALSE(Probe::loader(e.controller).cachedTranscriptShown());
  }
  {  // c: nothing owed
    Engine e;
    e.open();
    e.loop.run(e.controller.updateConnectivity(false));
    e.loop.run(e.controller.updateConnectivity(true));
    EXPECT_FALSE(e.state().lifecycle.offline);
    EXPECT_TRUE(e.transport->calls.empty());
  }
  {  // already online with a normally loaded session: the mark is cleared, nothing requested
    Engine e;
    e.open();
    // Sets the offline mark in the state while the coordinator still believes it is online, so the
    // two disagree. The update to online then removes the mark without a read.
    Probe::update(e.controller, [](const SessionUiState& s) {
      SessionUiState next = s;
      next.lifecycle.offline = true;
      return next;
    });
    e.loop.run(e.controller.updateConnectivity(true));
    EXPECT_FALSE(e.state().lifecycle.offline);
    EXPECT_TRUE(e.transport->calls.empty());
  }
}

TEST(SessionLifecycle, ALoadWhileOfflineEndsOffline) {
  Engine e;
  e.loop.run(e.controller.updateConnectivity(false));
  e.serve({sceneMessage("a-1", "Fog.")});
  e.loop.run(e.controller.load());
  // The load itself succeeds against the fake transport, yet the mark stays, because a finished
  // load does not override the belief that there is no connection.
  EXPECT_TRUE(e.state().lifecycle.offline);
  EXPECT_FALSE(e.state().lifecycle.loadFailed);
}

TEST(SessionLifecycle, StatusChangesAreGuardedAndReportFailuresAsNetworkErrors) {
  Engine e;
  e.open();
  e.loop.run(e.controller.pause());
  EXPECT_EQ(e.state().lifecycle.sessionStatus, "paused");
  e.loop.run(e.controller.resume());
  EXPECT_EQ(e.state().lifecycle.sessionStatus, "active");

  e.transport->statusAnswer = false;  // not accepted: no trace
  // Copied before the refused call, so the comparison covers the whole state, including the status
  // and the absence of an error.
  const SessionUiState before = e.state();
  e.loop.run(e.controller.end());
  EXPECT_EQ(e.state(), before);

  e.transport->statusAnswer = true;
  // The co_return after the throw is never reached, but it makes the lambda a coroutine, so the
  // exception surfaces when the task is awaited and not when the hook is called.
  e.transport->before = [](const Call&) -> Task<void> {
    throw core::network::ApiException("SESSION_LOCKED", "Locked", 403);
    co_return;
  };
  e.loop.run(e.controller.end());
  // ASSERT on both parts, because the next line goes through the error and its network detail.
  ASSERT_TRUE(e.state().lifecycle.error && e.state().lifecycle.error->network());
  EXPECT_TRUE(e.state().lifecycle.error->network()->cause);
  EXPECT_EQ(e.state().lifecycle.sessionStatus, "active");

  e.transport->before = nullptr;
  e.transport->calls.clear();
  // A pending retry blocks status changes. pause() then returns without a request and the session
  // stays active.
  Probe::update(e.controller, [](const SessionUiState& s) {
    SessionUiState next = s;
    next.interaction.pendingRetry = true;
    return next;
  });
  e.loop.run(e.controller.pause());
  EXPECT_TRUE(e.transport->calls.empty());
  EXPECT_EQ(e.state().lifecycle.sessionStatus, "active");
}

}  // namespace
}  // namespace talvora::feature::session
