/*
 * Builds, resolves and compares URLs purely as text, keeping no state between calls. Resolution
 * cuts the base and the reference into views of the caller's strings, picks parts by what the
 * reference contains, and joins them into a new string. Origin comparison rests on one strict
 * parse that returns nothing for an authority it cannot read, so a malformed URL matches no
 * origin. Path and query encoding share one byte-by-byte routine.
 */
#include "platform/http/url.hpp"

#include <algorithm>
#include <optional>

#include "platform/http/transport_errors.hpp"

namespace talvora::platform::http {

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// The byte must be unsigned: a negative char would index outside the table. 0xC3 gives digits 12
// and 3, so "%C3".
void appendEscaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0x0F]);
}

// Works on bytes, so a UTF-8 "é" (C3 A9) becomes "%C3%A9". "%" is encoded as well, so text that is
// already encoded changes again: "%20" becomes "%2520".
std::string encodeUnreservedOnly(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out.push_back(ch);
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The length of a reference's scheme (before its ":"), or 0 when it has none.
std::size_t schemeLength(std::string_view url) {
  const auto colon = url.find(':');
  // With no delimiter, find_first_of gives npos, the largest value, so the comparison lets the
  // colon through. In "/a:b" the slash comes first and there is no scheme.
  if (colon == std::string_view::npos || colon == 0 || colon > url.find_first_of("/?#")) return 0;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                    (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return 0;
  }
  return colon;
}

// "scheme:" followed by "//": where the authority starts, or npos.
std::size_t authorityStart(std::string_view url) {
  const auto scheme = schemeLength(url);
  if (scheme == 0 || url.substr(scheme, 3) != "://") return std::string_view::npos;
  return scheme + 3;
}

// What follows a scheme, in its parts: the authority with its "//", the path, the query
// with its "?" and the fragment with its "#" (each empty when absent).
struct UrlParts {
  std::string_view authority;
  std::string_view path;
  std::string_view query;
  std::string_view fragment;
};

UrlParts splitAfterScheme(std::string_view rest) {
  UrlParts parts;
  // The fragment is cut first because it may contain "?": "/a#b?c" has no query. The query goes
  // next, so a "/" inside it cannot end the authority.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    parts.fragment = rest.substr(hash);
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    parts.query = rest.substr(question);
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    // The search starts after the leading "//"; min turns a missing slash into the end of the
    // text.
    const auto slash = std::min(rest.find('/', 2), rest.size());
    parts.authority = rest.substr(0, slash);
    rest = rest.substr(slash);
  }
  parts.path = rest;
  return parts;
}

// Expects a character already in lower case; capitals are refused.
bool isHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

std::optional<UrlOrigin> urlOrigin(std::string_view url) {
  const auto start = authorityStart(url);
  if (start == std::string_view::npos) return std::nullopt;
  UrlOrigin origin;
  for (char c : url.substr(0, start - 3)) origin.scheme.push_back(asciiLower(c));
  const auto end = url.find_first_of("/?#", start);
  const std::string_view authority =
      url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  std::string_view portText;
  std::string_view host = authority;
  // A bracketed literal holds colons of its own, so it is taken out before any search for the
  // port's colon.
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
    if (!rest.empty()) portText = rest.substr(1);
    for (char c : host.substr(1, close - 1)) {
      const char l = asciiLower(c);
      if (!((l >= '0' && l <= '9') || (l >= 'a' && l <= 'f') || l == ':' || l == '.')) return std::nullopt;
    }
    host = host.substr(0, close + 1);
    // Two characters are just "[]", an empty host.
    if (host.size() < 3) return std::nullopt;
    origin.host.assign(host);
    for (char& c : origin.host) c = asciiLower(c);
  } else {
    const auto colon = host.find(':');
    if (colon != std::string_view::npos) {
      portText = host.substr(colon + 1);
      host = host.substr(0, colon);
    }
    if (host.empty()) return std::nullopt;
    for (char c : host) {
      const char l = asciiLower(c);
      if (!isHostChar(l)) return std::nullopt;  // also refuses "@", "%" and backslashes
      origin.host.push_back(l);
    }
  }
  // host has been cut down to the host alone, so a longer authority means a colon followed it,
  // even in "h:".
  if (authority.size() > host.size()) {
    // A ":" was present: the port must be 1..5 digits (an empty one means the default).
    if (portText.size() > 5) return std::nullopt;
    long port = 0;
    for (char c : portText) {
      if (c < '0' || c > '9') return std::nullopt;
      port = port * 10 + (c - '0');
    }
    // Five digits reach at most 99999, so the sum cannot overflow before this range check. With no
    // digits the port stays -1 and the default below applies.
    if (!portText.empty()) {
      if (port == 0 || port > 65535) return std::nullopt;
      origin.port = port;
    }
  }
  if (origin.port < 0) {
    if (origin.scheme == "http") origin.port = 80;
    if (origin.scheme == "https") origin.port = 443;
  }
  return origin;
}

// Two URLs that both fail to parse do not match, since each must yield an origin first.
bool sameOrigin(std::string_view url, std::string_view baseUrl) {
  const auto a = urlOrigin(url);
  const auto b = urlOrigin(baseUrl);
  return a && b && *a == *b;
}

bool isLoopbackHost(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 as four decimal parts.
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  // The bound includes size() so that a trailing dot yields one more, empty part and is refused.
  // "127.1" ends with two parts and fails the final count.
  for (std::size_t at = 0; at <= host.size(); ++parts) {
    const auto dot = std::min(host.find('.', at), host.size());
    const std::string_view part = host.substr(at, dot - at);
    // Length and digits are tested before stoi runs, so it cannot throw.
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos ||
        std::stoi(std::string(part)) > 255) {
      return false;
    }
    at = dot + 1;
  }
  return parts == 4;
}

std::string encodePathSegment(std::string_view id) {
  if (id.empty()) throw EmptyPathSegmentError();
  // The general encoder leaves dots alone, so all-dot ids are handled here: ".." becomes "%2E%2E",
  // while "a.b" keeps its dot.
  if (id.find_first_not_of('.') == std::string_view::npos) {
    std::string out;
    for (std::size_t i = 0; i < id.size(); ++i) out += "%2E";
    return out;
  }
  return encodeUnreservedOnly(id);
}

std::string encodeQueryComponent(std::string_view text) { return encodeUnreservedOnly(text); }

std::string resolveUrl(std::string_view baseUrl, std::string_view url) {
  if (schemeLength(url) > 0) return std::string(url);
  const std::size_t schemeEnd = schemeLength(baseUrl);
  // A base without a scheme is only a prefix: "/api?x" with "/v1" gives "/api/v1", and no path
  // segment is replaced.
  if (schemeEnd == 0) return std::string(baseUrl.substr(0, baseUrl.find_first_of("?#"))) + std::string(url);
  const std::string_view scheme = baseUrl.substr(0, schemeEnd + 1);  // with its ":"
  if (url.starts_with("//")) return std::string(scheme) + std::string(url);
  const UrlParts base = splitAfterScheme(baseUrl.substr(schemeEnd + 1));
  const UrlParts ref = splitAfterScheme(url);
  std::string out(scheme);
  out += base.authority;
  if (ref.path.empty()) {
    out += base.path;
    out += ref.query.empty() ? base.query : ref.query;
  } else {
    if (ref.path.front() != '/') {
      if (!base.authority.empty() && base.path.empty()) {
        out += '/';
      } else {
        // Keeps the base path through its last slash; with no slash, npos + 1 wraps to 0 and
        // nothing is kept.
        out += base.path.substr(0, base.path.rfind('/') + 1);
      }
    }
    out += ref.path;
    out += ref.query;
  }
  out += ref.fragment;
  return out;
}

std::string appendQuery(std::string url, const QueryParameters& query) {
  if (query.empty()) return url;
  // A URL that already has a query is continued: "/a?x=1" with y=2 gives "/a?x=1&y=2".
  char separator = url.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [name, value] : query) {
    url.push_back(separator);
    url += encodeQueryComponent(name);
    url.push_back('=');
    url += encodeQueryComponent(value);
    separator = '&';
  }
  return url;
}

}  // namespace talvora::platform::http
