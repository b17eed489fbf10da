/*
 * Decides whether a credential may go with a media request: the URL must share the API's origin
 * and use https, or http to this machine, and otherwise nothing is returned.
 */
#include "platform/media/authorization_policy.hpp"

#include "platform/http/url.hpp"
#include "platform/text/case.hpp"

namespace talvora::platform::media {

namespace {

// The host of an absolute URL whose authority sameOrigin accepted.
std::string_view hostOf(std::string_view url) {
  const auto start = url.find("://") + 3;
  const auto end = url.find_first_of("/?#", start);
  std::string_view authority = url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  // Brackets are handled before the port because an IPv6 address has colons of its own:
  // "[::1]:8080" gives "[::1]", "localhost:8080" gives "localhost".
  if (!authority.empty() && authority.front() == '[') return authority.substr(0, authority.find(']') + 1);
  return authority.substr(0, authority.find(':'));
}

bool isLoopbackHost(std::string_view host) {
  const std::string h = text::toLowerAscii(host);
  if (h == "localhost" || h == "[::1]") return true;
  if (!h.starts_with("127.")) return false;
  return h.find_first_not_of("0123456789.") == std::string::npos;
}

}  // namespace

std::optional<std::string> authorizationFor(std::string_view url, std::string_view apiBaseUrl,
                                            const std::optional<std::string>& authorization) {
  if (!authorization || !http::sameOrigin(url, apiBaseUrl)) return std::nullopt;
  const std::string lower = text::toLowerAscii(url.substr(0, 8));
  if (lower.starts_with("https://")) return authorization;
  if (lower.starts_with("http://") && isLoopbackHost(hostOf(url))) return authorization;
  return std::nullopt;
}

}  // namespace talvora::platform::media
