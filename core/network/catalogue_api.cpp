/*
 * Builds the discovery GETs and hands back callApi's task. Neither method is a coroutine, so the
 * request is put together during the call itself, before the caller awaits anything.
 */
#include "core/network/catalogue_api.hpp"

#include <utility>

#include "core/network/api_call.hpp"

namespace talvora::core::network {

platform::async::Task<model::FeedDto> DiscoveryApi::feed(std::int32_t limit, std::int32_t skip) const {
  platform::http::HttpRequest request = detail::makeRequest(platform::http::HttpMethod::Get, "/api/v1/discovery/feed");
  // Both numbers go out as given, without a range check: limit 20 and skip 40 ask for "limit=20"
  // and "skip=40".
  request.query = {{"limit", detail::queryInteger(limit)}, {"skip", detail::queryInteger(skip)}};
  return callApi<model::FeedDto>(*client_, std::move(request));
}

platform::async::Task<model::StoriesPageDto> DiscoveryApi::search(std::string query, std::int32_t limit,
                                                                  std::int32_t skip,
                                                                  std::optional<std::string> language) const {
  platform::http::HttpRequest request =
      detail::makeRequest(platform::http::HttpMethod::Get, "/api/v1/discovery/search");
  request.query = {
      {"q", std::move(query)}, {"limit", detail::queryInteger(limit)}, {"skip", detail::queryInteger(skip)}};
  // Must follow the assignment above, which replaces the whole query. A language that is present
  // but empty is still sent.
  if (language) request.query.emplace_back("language", std::move(*language));
  return callApi<model::StoriesPageDto>(*client_, std::move(request));
}

}  // namespace talvora::core::network
