#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/http/http_request.hpp"

namespace talvora::platform::http {

// Percent-encodes an id so that it stays inside one path segment: everything but ASCII
// letters, digits and "-._~" is encoded, and a segment made only of dots ("." and "..")
// has its dots encoded too, so it can never move the path. An empty id throws
// EmptyPathSegmentError.
std::string encodePathSegment(std::string_view id);

// Percent-encodes a query name or value (everything but ASCII letters, digits and "-._~";
// a space is "%20").
std::string encodeQueryComponent(std::string_view text);

// Resolves a reference (a request URL, a redirect's Location) against a base URL as
// RFC 3986 reference resolution does: one with a scheme stays as it is, "//host..." takes
// only the base's scheme, "/path" its scheme and authority, "?query" its path too, and an
// empty one (or "#fragment") its query as well; any other is taken relative to the base
// path's last "/". The base's fragment is dropped. Dot segments are kept as given, as a
// request's path is sent as is.
std::string resolveUrl(std::string_view baseUrl, std::string_view url);

// Scheme and host in lower case, and the port with the scheme's default (http 80, https
// 443) filled in; -1 when there is neither.
struct UrlOrigin {
  std::string scheme;
  std::string host;
  long port = -1;
  bool operator==(const UrlOrigin&) const = default;
};

// The origin of an absolute URL; nothing when the URL has userinfo or its authority is
// anything but "host[:port]" (a bracketed IPv6 literal counts as a host).
std::optional<UrlOrigin> urlOrigin(std::string_view url);

// Whether two absolute URLs name the same origin: scheme and host compared without regard
// to ASCII case, ports compared as numbers with the scheme's default (http 80, https 443)
// filled in. A URL that carries userinfo ("user@host") never matches, nor does one whose
// authority is malformed (empty host, stray characters, a non-numeric port), so a
// credential meant for one origin is never sent to a host a URL only pretends to name.
bool sameOrigin(std::string_view url, std::string_view baseUrl);

// Whether a host (as urlOrigin gives it) is this machine: "localhost", 127.0.0.0/8 or
// "[::1]".
bool isLoopbackHost(std::string_view host);

// The resolved URL with the query parameters appended, encoded.
std::string appendQuery(std::string url, const QueryParameters& query);

}  // namespace talvora::platform::http
