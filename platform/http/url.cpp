#include "platform/http/url.hpp"

namespace talvora::platform::http {

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

void appendEscaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0x0F]);
}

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

// "scheme:" followed by "//": where the authority starts, or npos.
std::size_t authorityStart(std::string_view url) {
  const auto colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::string_view::npos;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return std::string_view::npos;
  }
  return colon + 3;
}

}  // namespace

std::string encodePathSegment(std::string_view id) {
  if (!id.empty() && id.find_first_not_of('.') == std::string_view::npos) {
    std::string out;
    for (std::size_t i = 0; i < id.size(); ++i) out += "%2E";
    return out;
  }
  return encodeUnreservedOnly(id);
}

std::string encodeQueryComponent(std::string_view text) { return encodeUnreservedOnly(text); }

std::string resolveUrl(std::string_view baseUrl, std::string_view url) {
  if (authorityStart(url) != std::string_view::npos) return std::string(url);
  const auto start = authorityStart(baseUrl);
  // The base without query and fragment.
  const std::string_view base = baseUrl.substr(0, baseUrl.find_first_of("?#"));
  if (start == std::string_view::npos || start > base.size()) return std::string(base) + std::string(url);
  const auto pathAt = base.find('/', start);
  const std::string_view origin = base.substr(0, pathAt);
  const std::string_view basePath = pathAt == std::string_view::npos ? std::string_view("/") : base.substr(pathAt);
  if (url.empty()) return std::string(origin) + std::string(basePath);
  if (url.front() == '/') return std::string(origin) + std::string(url);
  const std::string_view directory = basePath.substr(0, basePath.rfind('/') + 1);
  return std::string(origin) + std::string(directory) + std::string(url);
}

std::string appendQuery(std::string url, const QueryParameters& query) {
  if (query.empty()) return url;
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
