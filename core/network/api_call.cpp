/*
 * Fills in requests and turns ids and query values into text for the typed calls; nothing is sent
 * from here.
 */
#include "core/network/api_call.hpp"

#include "platform/http/url.hpp"

namespace talvora::core::network::detail {

platform::http::HttpRequest makeRequest(platform::http::HttpMethod method, std::string path, std::string body) {
  platform::http::HttpRequest request;
  request.method = method;
  request.url = std::move(path);
  request.body = std::move(body);
  return request;
}

// Only the id is encoded. Prefix and suffix are joined as written, slashes included, so they must
// already be valid path text.
std::string pathWithId(std::string_view prefix, std::string_view id, std::string_view suffix) {
  std::string path(prefix);
  path += platform::http::encodePathSegment(id);
  path += suffix;
  return path;
}

std::string queryInteger(std::int64_t value) { return std::to_string(value); }

std::string queryBoolean(bool value) { return value ? "true" : "false"; }

}  // namespace talvora::core::network::detail
