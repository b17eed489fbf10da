/*
 * Requests one page of saved stories, leaving the paging parameters to PageKey.
 */
#include "core/network/library_api.hpp"

#include <utility>

#include "core/network/api_call.hpp"

namespace talvora::core::network {

platform::async::Task<model::SavedStoriesPageDto> LibraryApi::saved(common::PageKey page) const {
  platform::http::HttpRequest request =
      detail::makeRequest(platform::http::HttpMethod::Get, "/api/v1/saved-stories/details");
  // Names and values are moved out of the list asQueryParameters() returns, which the loop keeps
  // alive until it ends.
  for (auto& [name, value] : page.asQueryParameters()) request.query.emplace_back(std::move(name), std::move(value));
  return callApi<model::SavedStoriesPageDto>(*client_, std::move(request));
}

}  // namespace talvora::core::network
