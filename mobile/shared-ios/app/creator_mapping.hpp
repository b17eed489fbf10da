#pragma once
// How the app session turns the creator studio's answers into what its tabs show.

#include "core/model/creator/audience.hpp"
#include "core/model/creator/compensation.hpp"
#include "core/model/creator/creator_dashboard.hpp"
#include "core/model/creator/creator_story.hpp"
#include "core/model/creator/creator_world.hpp"
#include "mobile/shared-ios/app/ui_models.hpp"

namespace talvora::shared::ios {

// The story id, else the record's "_id"; a blank status becomes "draft"; the card art is
// the first of card image, cover and slider image that is not blank, trimmed.
UiCreatorStory toUiCreatorStory(const core::model::CreatorStoryDto& story);
// The world id, else the record's "_id"; the status as it came, empty included.
UiWorld toUiWorld(const core::model::CreatorWorldDto& world);
// The user id unless it is blank, else the subscription's "_id".
UiSubscriber toUiSubscriber(const core::model::SubscriberDto& subscriber);

// The month's earnings as a bare number text.
UiCreatorHome toUiCreatorHome(const core::model::CreatorDashboardDto& dashboard,
                              const core::model::CreatorStoriesDto& stories);
// The counts come from the statistics, not from the list's own total.
UiAudience toUiAudience(const core::model::SubscriberStatsDto& stats, const core::model::SubscribersDto& list);
// Both amounts as "USD " and a compact number; 0 plays and a 0.0 share without a current
// period.
UiEarnings toUiEarnings(const core::model::CompensationDto& compensation);

}  // namespace talvora::shared::ios
