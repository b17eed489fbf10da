/*
 * Places the slug as one encoded segment under the legal path and has callApi decode the document
 * found there.
 */
#include "core/network/legal_api.hpp"

#include "core/network/api_call.hpp"

namespace talvora::core::network {

platform::async::Task<model::LegalDocDto> LegalApi::document(std::string slug) const {
  return callApi<model::LegalDocDto>(
      *client_, detail::makeRequest(platform::http::HttpMethod::Get, detail::pathWithId("/api/v1/legal/", slug)));
}

}  // namespace talvora::core::network
