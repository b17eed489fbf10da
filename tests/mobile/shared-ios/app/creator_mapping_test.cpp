/*
 * Checks how the creator side's DTOs become UI models: stories, worlds, subscribers, the home
 * figures, the audience and the earnings. Each test fills just the fields it needs, maps them,
 * then changes a field and maps again, so both the fallback and the preferred value are seen.
 * Money reaches the UI as finished text, while counts stay numbers.
 */
#include "mobile/shared-ios/app/creator_mapping.hpp"

#include <gtest/gtest.h>

namespace talvora::shared::ios {
namespace {

using namespace core::model;

TEST(CreatorMapping, AStoryFallsBackForIdStatusAndCardArt) {
  CreatorStoryDto story;
  story.id = "rec-1";
  story.title = "T";
  story.tagline = "g";
  // A blank status is shown as "draft".
  story.status = " ";
  story.completeness = 40;
  story.currentVersion = 2;
  // Card art is the first of card image, cover and slider that is not blank. Here the card image
  // is just spaces, so the cover wins and loses its surrounding spaces; the slider is not reached.
  story.cardImageUrl = "   ";
  story.coverUrl = "  https://cdn.test/cover.png ";
  story.sliderImageUrl = "https://cdn.test/slider.png";
  EXPECT_EQ(toUiCreatorStory(story), (UiCreatorStory{.id = "rec-1",
                                                     .title = "T",
                                                     .tagline = "g",
                                                     .status = "draft",
                                                     .currentVersion = 2,
                                                     .latestVersion = std::nullopt,
                                                     .completeness = 40,
                                                     .cardArt = "https://cdn.test/cover.png"}));
  // Once a story id is set it takes the place of the record id used above.
  story.storyId = "s-1";
  story.status = "published";
  story.coverUrl.reset();
  // With the cover gone and the card image and slider both blank, no source is left and the art is
  // absent instead of an empty address.
  story.sliderImageUrl = " ";
  const auto ui = toUiCreatorStory(story);
  EXPECT_EQ(ui.id, "s-1");
  EXPECT_EQ(ui.status, "published");
  EXPECT_EQ(ui.cardArt, std::nullopt);
}

TEST(CreatorMapping, WorldsAndSubscribers) {
  CreatorWorldDto world;
  world.id = "rec-w";
  // Unlike a story's status, an empty world status is passed on as it is, with no default word.
  world.status = "";
  EXPECT_EQ(toUiWorld(world).id, "rec-w");
  EXPECT_EQ(toUiWorld(world).status, "");
  EXPECT_EQ(toUiWorld(world).factCount, 0);
  world.worldId = "w-1";
  // The fact count is the length of the list, so three default facts are enough.
  world.facts.resize(3);
  EXPECT_EQ(toUiWorld(world).id, "w-1");
  EXPECT_EQ(toUiWorld(world).factCount, 3);

  // A blank user id falls back to the record id, so the row still has an identifier.
  SubscriberDto subscriber{.id = "sub-1", .userId = " ", .tierId = "gold", .status = "active", .subscribedAt = "d"};
  EXPECT_EQ(toUiSubscriber(subscriber),
            (UiSubscriber{.id = "sub-1", .status = "active", .tier = "gold", .since = "d"}));
  subscriber.userId = "u-1";
  EXPECT_EQ(toUiSubscriber(subscriber).id, "u-1");
}

TEST(CreatorMapping, HomeAudienceAndEarnings) {
  CreatorDashboardDto dashboard;
  dashboard.stories.total = 4;
  dashboard.worlds.total = 2;
  dashboard.subscribers.total = 9;
  dashboard.earnings.thisMonth = 12.5;
  // The amount has no currency here and drops the decimals of a whole number: 12.5 stays "12.5"
  // and 40.0 becomes "40".
  EXPECT_EQ(toUiCreatorHome(dashboard, {}).earningsThisMonth, "12.5");
  dashboard.earnings.thisMonth = 40.0;
  const auto home = toUiCreatorHome(dashboard, {});
  EXPECT_EQ(home.earningsThisMonth, "40");
  EXPECT_EQ(home.storyCount, 4);
  EXPECT_EQ(home.worldCount, 2);
  EXPECT_EQ(home.subscriberCount, 9);

  SubscribersDto list;
  // This total differs from the one in the statistics on purpose: the audience must take its
  // figures from the statistics (5, not 100) and just the rows from the list.
  list.total = 100;
  list.subscribers = {SubscriberDto{.id = "a", .userId = "u"}};
  const auto audience = toUiAudience(SubscriberStatsDto{.total = 5, .active = 4, .churned = 1}, list);
  EXPECT_EQ(audience.total, 5);
  EXPECT_EQ(audience.subscribers.size(), 1u);

  CompensationDto compensation;
  compensation.estimatedEarningsUsd = 40.0;
  compensation.lifetimePaidUsd = 19.99;
  compensation.pendingStatements.statementCount = 2;
  // Without a current period the plays and the share are zero, whereas missing dates stay absent.
  // The amounts carry the "USD" prefix, and 19.99 must not lose a cent on the way.
  EXPECT_EQ(toUiEarnings(compensation), (UiEarnings{.estimated = "USD 40",
                                                    .lifetimePaid = "USD 19.99",
                                                    .eligiblePlays = 0,
                                                    .sharePercent = 0.0,
                                                    .pendingStatements = 2,
                                                    .nextStatement = std::nullopt,
                                                    .nextPayment = std::nullopt}));
  compensation.currentPeriod = CurrentPeriodDto{.eligiblePlays = 7, .sharePercent = 12.5};
  compensation.nextPaymentDate = "2026-01-01";
  const auto earnings = toUiEarnings(compensation);
  EXPECT_EQ(earnings.eligiblePlays, 7);
  EXPECT_EQ(earnings.sharePercent, 12.5);
  EXPECT_EQ(earnings.nextPayment, "2026-01-01");
}

}  // namespace
}  // namespace talvora::shared::ios
