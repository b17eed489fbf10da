/*
 * Copies creator records into the values the studio's tabs show, choosing a fallback where an id,
 * a status or the current period is missing. The functions for a whole tab call the single-record
 * ones for their lists and keep the order of the answer. Their counts come from the summary
 * records, so a count can differ from the length of the list beside it.
 */
#include "mobile/shared-ios/app/creator_mapping.hpp"

#include <string>

#include "mobile/shared-ios/app/compact_number.hpp"
#include "platform/text/number_convert.hpp"
#include "platform/text/whitespace.hpp"

namespace talvora::shared::ios {

namespace {

constexpr std::string_view kMoneyPrefix = "USD ";

std::string money(double amount) { return std::string(kMoneyPrefix) + asCompactNumber(amount); }

}  // namespace

UiCreatorStory toUiCreatorStory(const core::model::CreatorStoryDto& story) {
  const bool blankStatus = platform::text::isBlank(story.status, platform::text::kUnicodeWhiteSpace);
  // The id falls back only when it is empty; one made of white space is kept, unlike the status,
  // which is tested for blank.
  return UiCreatorStory{.id = story.storyId.empty() ? story.id : story.storyId,
                        .title = story.title,
                        .tagline = story.tagline,
                        .status = blankStatus ? "draft" : story.status,
                        .currentVersion = story.currentVersion,
                        .latestVersion = story.latestVersion,
                        .completeness = story.completeness,
                        .cardArt = story.cardArt()};
}

UiWorld toUiWorld(const core::model::CreatorWorldDto& world) {
  // The number of facts is clamped to the 32-bit range instead of wrapping. The way through double
  // loses nothing for sizes up to 2^53, far above that bound.
  return UiWorld{.id = world.worldId.empty() ? world.id : world.worldId,
                 .title = world.title,
                 .description = world.description,
                 .status = world.status,
                 .factCount = platform::text::saturatingToInt32(static_cast<double>(world.facts.size()))};
}

UiSubscriber toUiSubscriber(const core::model::SubscriberDto& subscriber) {
  // Blank, not just empty, sends the id to the fallback here, so a user id of "  " gives the
  // subscription's own id.
  const bool blankUser = platform::text::isBlank(subscriber.userId, platform::text::kUnicodeWhiteSpace);
  return UiSubscriber{.id = blankUser ? subscriber.id : subscriber.userId,
                      .status = subscriber.status,
                      .tier = subscriber.tierId,
                      .since = subscriber.subscribedAt};
}

UiCreatorHome toUiCreatorHome(const core::model::CreatorDashboardDto& dashboard,
                              const core::model::CreatorStoriesDto& stories) {
  // The list is filled below from the second answer, while storyCount stays the dashboard's total:
  // with 80 stories in total and 50 in the answer, the home shows 80 and lists 50.
  UiCreatorHome home{.storyCount = dashboard.stories.total,
                     .worldCount = dashboard.worlds.total,
                     .subscriberCount = dashboard.subscribers.total,
                     .earningsThisMonth = asCompactNumber(dashboard.earnings.thisMonth),
                     .stories = {}};
  home.stories.reserve(stories.stories.size());
  for (const auto& story : stories.stories) home.stories.push_back(toUiCreatorStory(story));
  return home;
}

UiAudience toUiAudience(const core::model::SubscriberStatsDto& stats, const core::model::SubscribersDto& list) {
  UiAudience audience{.total = stats.total, .active = stats.active, .churned = stats.churned, .subscribers = {}};
  audience.subscribers.reserve(list.subscribers.size());
  for (const auto& subscriber : list.subscribers) audience.subscribers.push_back(toUiSubscriber(subscriber));
  return audience;
}

UiEarnings toUiEarnings(const core::model::CompensationDto& compensation) {
  // The period may be absent, so both reads of it below are guarded; the amounts and dates do not
  // depend on it.
  const auto& period = compensation.currentPeriod;
  return UiEarnings{.estimated = money(compensation.estimatedEarningsUsd),
                    .lifetimePaid = money(compensation.lifetimePaidUsd),
                    .eligiblePlays = period ? period->eligiblePlays : 0,
                    .sharePercent = period ? period->sharePercent : 0.0,
                    .pendingStatements = compensation.pendingStatements.statementCount,
                    .nextStatement = compensation.nextStatementDate,
                    .nextPayment = compensation.nextPaymentDate};
}

}  // namespace talvora::shared::ios
