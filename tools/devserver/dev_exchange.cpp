/*
 * Gives requests their header lookups and replies their short constructors, and decodes percent
 * escapes for text taken from a URL. bearerToken builds on header, and json builds on text.
 */
#include "tools/devserver/dev_exchange.hpp"

namespace talvora::tools::devserver {

namespace {
// Folds only A to Z, so the result does not depend on the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<std::string> DevRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (equalsIgnoringCase(n, name)) return v;
  }
  return std::nullopt;
}

// The scheme matches in any case and the rest is returned untrimmed. "Bearer " with nothing after
// it gives an empty token, not nullopt, so callers must expect both.
std::optional<std::string> DevRequest::bearerToken() const {
  auto value = header("Authorization");
  constexpr std::string_view kPrefix = "Bearer ";
  if (!value || value->size() < kPrefix.size() || !equalsIgnoringCase(value->substr(0, kPrefix.size()), kPrefix)) {
    return std::nullopt;
  }
  return value->substr(kPrefix.size());
}

DevReply DevReply::json(int status, std::string body) { return text(status, "application/json", std::move(body)); }

DevReply DevReply::text(int status, std::string contentType, std::string body) {
  DevReply r;
  r.status = status;
  // An empty type leaves the header out altogether.
  if (!contentType.empty()) r.headers.emplace_back("Content-Type", std::move(contentType));
  r.body = std::move(body);
  return r;
}

// "a%20b" becomes "a b", while "100%" and "%zz" pass through unchanged. A "+" stays a plus and is
// not turned into a blank.
std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hexValue(text[i + 1]);
      const int lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace talvora::tools::devserver
