#pragma once
// The creator studio's read-only calls: dashboard, a page of the creator's stories, the
// subscriber totals and list, the compensation statement (CreatorApi and its free
// functions), and the worlds (CreatorWorldsApi). Each sends one GET through the client it
// holds (the authenticated one) and returns the decoded record or throws ApiException;
// a failure of the exchange, and a cancellation, reach the caller unchanged.

#include <cstdint>
#include <memory>
#include <utility>

#include "core/model/creator/audience.hpp"
#include "core/model/creator/compensation.hpp"
#include "core/model/creator/creator_dashboard.hpp"
#include "core/model/creator/creator_story.hpp"
#include "core/model/creator/creator_world.hpp"
#include "platform/async/task.hpp"
#include "platform/http/http_client.hpp"

namespace talvora::core::network {

class CreatorApi final {
 public:
  explicit CreatorApi(std::shared_ptr<platform::http::HttpClient> client) : client_(std::move(client)) {}

  platform::http::HttpClient& client() const noexcept { return *client_; }

 private:
  std::shared_ptr<platform::http::HttpClient> client_;
};

platform::async::Task<model::CreatorDashboardDto> dashboard(const CreatorApi& api);
// Throws std::invalid_argument at once, sending nothing, for a limit outside 1..100
// (checked first) or a negative skip.
platform::async::Task<model::CreatorStoriesDto> stories(const CreatorApi& api, std::int32_t limit, std::int32_t skip);
platform::async::Task<model::SubscriberStatsDto> subscriberStats(const CreatorApi& api);
// No paging: the whole list.
platform::async::Task<model::SubscribersDto> subscribers(const CreatorApi& api);
platform::async::Task<model::CompensationDto> compensation(const CreatorApi& api);

class CreatorWorldsApi final {
 public:
  explicit CreatorWorldsApi(std::shared_ptr<platform::http::HttpClient> client) : client_(std::move(client)) {}

  platform::async::Task<model::CreatorWorldsDto> worlds() const;

 private:
  std::shared_ptr<platform::http::HttpClient> client_;
};

}  // namespace talvora::core::network
