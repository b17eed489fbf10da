#pragma once
// Pieces of the requests of the typed backend calls: paths with ids, query values. The
// exchange itself is callApi.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/network/talvora_http_client.hpp"
#include "platform/http/http_request.hpp"

namespace talvora::core::network::detail {

platform::http::HttpRequest makeRequest(platform::http::HttpMethod method, std::string path, std::string body = {});

// `prefix` followed by the id as one path segment and then `suffix`.
std::string pathWithId(std::string_view prefix, std::string_view id, std::string_view suffix = {});

std::string queryInteger(std::int64_t value);
std::string queryBoolean(bool value);

}  // namespace talvora::core::network::detail
