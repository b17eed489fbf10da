/*
 * Gives each method its upper-case token and tells the plain reads from the rest.
 */
#include "platform/http/http_method.hpp"

namespace talvora::platform::http {

std::string_view methodName(HttpMethod method) noexcept {
  switch (method) {
    case HttpMethod::Get: return "GET";
    case HttpMethod::Head: return "HEAD";
    case HttpMethod::Options: return "OPTIONS";
    case HttpMethod::Post: return "POST";
    case HttpMethod::Put: return "PUT";
    case HttpMethod::Patch: return "PATCH";
    case HttpMethod::Delete: return "DELETE";
  }
  // Reached only by a value outside the enumerators; the switch has a case for each of them.
  return "GET";
}

bool isIdempotentRead(HttpMethod method) noexcept {
  return method == HttpMethod::Get || method == HttpMethod::Head || method == HttpMethod::Options;
}

}  // namespace talvora::platform::http
