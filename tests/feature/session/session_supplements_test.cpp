// The supplements: four children under one scope that the caller's cancellation stops,
// the bounded catch-up drain, and the best-effort rules of each record.

#include "feature/session/engine/session_supplement_loader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/async/job.hpp"
#include "platform/async/time.hpp"
#include "tests/feature/session/engine_fixture.hpp"

namespace talvora::feature::session {
namespace {

using Probe = SessionPlayerControllerProbe;
using core::model::OfflineEventDto;
using core::model::OfflineEventsDto;
using platform::async::Task;
using testing::Engine;
using Call = testing::FakeSessionTransport::Call;

// Builds one page for the fake transport to hand out. returned is counted from the events, while
// total is whatever the test passes and need not match, so a test can tell which page's counters
// survived.
OfflineEventsDto page(std::vector<std::string> ids, double hours, bool hasMore, std::int32_t total = 0) {
  OfflineEventsDto p;
  for (auto& id : ids) p.events.push_back(OfflineEventDto{.eventId = std::move(id)});
  p.worldElapsedHours = hours;
  p.hasMore = hasMore;
  p.total = total;
  p.returned = static_cast<std::int32_t>(p.events.size());
  return p;
}

TEST(SessionSupplements, CancellingTheLoadCancelsAllFourChildren) {
  Engine e;
  std::vector<std::string> cancelled;
  e.transport->before = [&](const Call& call) -> Task<void> {
    try {
      // The wait is far longer than the test runs, so only the cancellation ends it, by way of the
      // catch below. call is a reference read after the suspension and must still be alive then.
      co_await platform::async::delayMillis(60000);
    } catch (...) {
      cancelled.push_back(call.member);
      // Rethrowing lets the cancellation reach the loader. If it were swallowed, the hook would
      // end normally and the request could go on to answer as though nothing had been cancelled.
      throw;
    }
  };
  auto job = platform::async::launch(e.loop.executor(), Probe::supplements(e.controller).loadAfterOpen(true));
  e.loop.runCurrent();
  EXPECT_EQ(e.transport->members(), (std::vector<std::string>{"recap", "progress", "offlineEvents", "travel"}));
  job.cancel();
  e.loop.runCurrent();
  EXPECT_TRUE(job.isCancelled());
  std::sort(cancelled.begin(), cancelled.end());
  EXPECT_EQ(cancelled, (std::vector<std::string>{"offlineEvents", "progress", "recap", "travel"}));
  EXPECT_EQ(e.state(), SessionUiState{});  // nothing written, not even the recap
}

TEST(SessionSupplements, TheDrainStopsAtTenRequestsOrAnEmptyPage) {
  {
    Engine e;
    // Twelve pages that all claim more, two beyond the limit, so the count of ten below comes from
    // the limit and not from the pages running out.
    for (int i = 0; i < 12; ++i) e.transport->offlinePages.push_back(page({"ev" + std::to_string(i)}, 1, true));
    const auto drained = e.loop.run(Probe::supplements(e.controller).drainOfflineCatchup());
    EXPECT_EQ(e.transport->count("offlineEvents"), 10U);
    ASSERT_TRUE(drained);
    EXPECT_EQ(drained->events.size(), 10U);  // the tenth page is merged though it has more
    EXPECT_TRUE(drained->hasMore);
  }
  {
    Engine e;
    // The empty second page ends the drain although it claims more, so page "c" is not asked for.
    // Its 9 hours and total of 99 would show in the result if an empty page were merged.
    e.transport->offlinePages = {page({"a"}, 1.5, true, 7), page({}, 9, true, 99), page({"c"}, 1, false)};
    const auto drained = e.loop.run(Probe::supplements(e.controller).drainOfflineCatchup());
    EXPECT_EQ(e.transport->count("offlineEvents"), 2U);
    ASSERT_TRUE(drained);
    EXPECT_EQ(*drained, page({"a"}, 1.5, true, 7));  // the first page's counters stay
  }
  {
    Engine e;
    e.transport->offlinePages = {page({"a", "b"}, 1.5, true, 3), page({"c"}, 2, true, 4), page({"d"}, 0.5, false, 5)};
    const auto drained = e.loop.run(Probe::supplements(e.controller).drainOfflineCatchup());
    ASSERT_TRUE(drained);
    std::vector<std::string> ids;
    for (const auto& ev : drained->events) ids.push_back(ev.eventId);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "d"}));
    // Hours add up over the pages, 1.5 + 2 + 0.5 = 4.0, whereas total, returned and hasMore are
    // the last merged page's: 5, 1 and false. returned is thus 1 though four events were gathered.
    EXPECT_DOUBLE_EQ(drained->worldElapsedHours, 4.0);
    EXPECT_EQ(drained->total, 5);
    EXPECT_EQ(drained->returned, 1);
    EXPECT_FALSE(drained->hasMore);
  }
  {
    Engine e;
    // A first page without events gives no result at all, so its 2 hours are dropped too.
    e.transport->offlinePages = {page({}, 2, false)};
    EXPECT_EQ(e.loop.run(Probe::supplements(e.controller).drainOfflineCatchup()), std::nullopt);
    EXPECT_EQ(e.transport->count("offlineEvents"), 1U);
  }
}

TEST(SessionSupplements, EachRecordIsTakenByItsOwnRule) {
  using core::model::RecapDto;
  struct RecapCase {
    std::optional<RecapDto> record;
    bool fails;
    std::optional<std::string> shown;
  };
  // The first two rows put short_ ahead of fullContent. In the third, a content of two spaces is
  // enough to stop that fallback, yet it is too blank to show, so the recap is none although both
  // other texts exist.
  const std::vector<RecapCase> recaps = {
      {RecapDto{.recap = {.content = "", .fullContent = "full", .short_ = "short"}}, false, "short"},
      {RecapDto{.recap = {.content = "", .fullContent = "full", .short_ = ""}}, false, "full"},
      {RecapDto{.recap = {.content = "  ", .fullContent = "full", .short_ = "short"}}, false, std::nullopt},
      {RecapDto{}, false, std::nullopt},
      {std::nullopt, true, std::nullopt},
  };
  for (const RecapCase& c : recaps) {
    Engine e;
    // The old recap must be there first, or the rows expecting none could not tell a cleared recap
    // from one never written.
    Probe::update(e.controller, [](const SessionUiState& s) {
      SessionUiState next = s;
      next.transcript.recap = "old";
      return next;
    });
    e.transport->recapAnswer = c.record;
    if (c.fails) {
      e.transport->before = [](const Call& call) -> Task<void> {
        if (call.member == "recap") throw std::runtime_error("down");
        co_return;
      };
    }
    e.loop.run(Probe::supplements(e.controller).loadAfterOpen(true));
    EXPECT_EQ(e.state().transcript.recap, c.shown);
  }

  struct ProgressCase {
    double percentage;
    std::int32_t currentEvent;
    std::string chapterLabel;
    std::optional<double> percent;
    std::optional<std::string> label;
  };
  // A percentage is taken if it or currentEvent is above 0: the first row keeps the earlier 12,
  // the second shows 0, the third shows 40 at event 0. The label follows its own rule, so the
  // third row still keeps "Old".
  const std::vector<ProgressCase> progress = {
      {0, 0, "  ", 12.0, "Old"},
      {0, 1, "Two", 0.0, "Two"},
      {40, 0, "", 40.0, "Old"},
  };
  for (const ProgressCase& c : progress) {
    Engine e;
    Probe::update(e.controller, [](const SessionUiState& s) {
      SessionUiState next = s;
      next.progression.progressPercent = 12.0;
      next.progression.progressLabel = "Old";
      return next;
    });
    e.transport->progressAnswer = core::model::ProgressDto{
        .percentage = c.percentage, .currentEvent = c.currentEvent, .chapterLabel = c.chapterLabel, .label = "unused"};
    e.loop.run(Probe::supplements(e.controller).loadAfterOpen(false));
    EXPECT_EQ(e.state().progression.progressPercent, c.percent);
    EXPECT_EQ(e.state().progression.progressLabel, c.label);
    EXPECT_EQ(e.transport->count("recap"), 0U);  // no transcript: no recap request
  }
}

TEST(SessionSupplements, AFailingSupplementStopsNoOtherAndClockAndCatchupLandApart) {
  Engine e;
  e.transport->worldClockAnswer = core::model::WorldClockDto{.isPaused = true};
  e.transport->before = [](const Call& call) -> Task<void> {
    if (call.member == "travel" || call.member == "offlineEvents") throw std::runtime_error("down");
    co_return;
  };
  // Two of the requests throw, yet the run returns normally: the failures end inside the loader.
  // The clock is stored although offlineEvents failed.
  e.loop.run(Probe::supplements(e.controller).loadAfterOpen(true));
  EXPECT_EQ(e.state().progression.worldClock, e.transport->worldClockAnswer);
  EXPECT_EQ(e.state().transcript.offlineCatchup, std::nullopt);
  EXPECT_EQ(e.state().progression.travel, std::nullopt);
}

TEST(SessionSupplements, AfterATurnTheClockIsReadBeforeTheTravelOptions) {
  Engine e;
  std::vector<std::string> log;
  e.transport->before = [&](const Call& call) -> Task<void> {
    log.push_back(call.member + " starts");
    // The pause makes an overlap visible. Were both requests started together, the log would have
    // "travel starts" ahead of "worldClock ends".
    co_await platform::async::delayMillis(10);
    log.push_back(call.member + " ends");
  };
  e.transport->travelAnswer = core::model::TravelDto{.currentLocationId = "dock"};
  e.loop.run(Probe::supplements(e.controller).refreshAfterTurn());
  EXPECT_EQ(log, (std::vector<std::string>{"worldClock starts", "worldClock ends", "travel starts", "travel ends"}));
  EXPECT_EQ(e.state().progression.travel, e.transport->travelAnswer);
  EXPECT_EQ(e.state().progression.worldClock, std::nullopt);
}

TEST(SessionSupplements, SidebarAndRulesPanelAreReturnedNotStored) {
  Engine e;
  e.transport->sidebarAnswer = core::model::SidebarStateDto{};
  EXPECT_EQ(e.loop.run(e.controller.loadSidebar()), e.transport->sidebarAnswer);
  e.transport->before = [](const Call&) -> Task<void> {
    throw std::runtime_error("down");
    // Not reached, but it makes the lambda a coroutine, so the exception is delivered through the
    // awaited task instead of being thrown by the call itself.
    co_return;
  };
  EXPECT_EQ(e.loop.run(e.controller.loadRulesPanel()), std::nullopt);
  // Compared with a new state after both calls, so neither the sidebar answer nor the rules
  // panel's failure leaves a trace, not even in lifecycle.error.
  EXPECT_EQ(e.state(), SessionUiState{});
}

}  // namespace
}  // namespace talvora::feature::session
