/*
 * Sends the creator studio's GETs and decodes each answer into its record. The free functions
 * borrow the client from the CreatorApi they are given, while CreatorWorldsApi uses its own. Calls
 * without a query go through get(); the story page builds its request itself because it has paging
 * values.
 */
#include "core/network/creator_api.hpp"

#include <stdexcept>
#include <string>

#include "core/network/api_call.hpp"

namespace talvora::core::network {

namespace {

// T is named by the caller, as it appears only in the result and cannot be deduced.
template <class T>
platform::async::Task<T> get(platform::http::HttpClient& client, std::string path) {
  return callApi<T>(client, detail::makeRequest(platform::http::HttpMethod::Get, std::move(path)));
}

}  // namespace

platform::async::Task<model::CreatorDashboardDto> dashboard(const CreatorApi& api) {
  return get<model::CreatorDashboardDto>(api.client(), "/api/v1/creator/dashboard");
}

platform::async::Task<model::CreatorStoriesDto> stories(const CreatorApi& api, std::int32_t limit, std::int32_t skip) {
  // These checks throw out of the call itself because the function is not a coroutine; with
  // co_return in it, the exception would surface through the task instead. Limits 1 and 100 both
  // pass, as does skip 0.
  if (limit < 1 || limit > 100) throw std::invalid_argument("story page limit must be between 1 and 100");
  if (skip < 0) throw std::invalid_argument("story page skip must not be negative");
  auto request = detail::makeRequest(platform::http::HttpMethod::Get, "/api/v1/creator/stories");
  request.query = {{"limit", detail::queryInteger(limit)}, {"skip", detail::queryInteger(skip)}};
  return callApi<model::CreatorStoriesDto>(api.client(), std::move(request));
}

platform::async::Task<model::SubscriberStatsDto> subscriberStats(const CreatorApi& api) {
  return get<model::SubscriberStatsDto>(api.client(), "/api/v1/creator/subscribers/stats");
}

platform::async::Task<model::SubscribersDto> subscribers(const CreatorApi& api) {
  return get<model::SubscribersDto>(api.client(), "/api/v1/creator/subscribers");
}

platform::async::Task<model::CompensationDto> compensation(const CreatorApi& api) {
  return get<model::CompensationDto>(api.client(), "/api/v1/creator/compensation");
}

platform::async::Task<model::CreatorWorldsDto> CreatorWorldsApi::worlds() const {
  return get<model::CreatorWorldsDto>(*client_, "/api/v1/creator/worlds");
}

}  // namespace talvora::core::network
