/*
 * Fetches one page of sessions with a single GET, its query made of the limit and, when given, a
 * status filter.
 */
#include "core/network/sessions_list_api.hpp"

#include <utility>

#include "core/network/api_call.hpp"

namespace talvora::core::network {

platform::async::Task<model::SessionsPageDto> SessionsListApi::enriched(std::int32_t limit,
                                                                        std::optional<std::string> status) const {
  platform::http::HttpRequest request =
      detail::makeRequest(platform::http::HttpMethod::Get, "/api/v1/sessions/enriched");
  request.query = {{"limit", detail::queryInteger(limit)}};
  // Only nullopt leaves the parameter out; a status that is present but empty is still added.
  if (status) request.query.emplace_back("status", std::move(*status));
  return callApi<model::SessionsPageDto>(*client_, std::move(request));
}

}  // namespace talvora::core::network
