/*
 * Splits a Content-Type value into its media type and parameters. parse rejects the text unless
 * both halves of the media type are tokens, then walks the parameters, with `at` holding the index
 * of the next separating semicolon in what is left of the text. isJson can compare exactly because
 * parse has lower-cased both halves.
 */
#include "platform/http/content_type.hpp"

#include "platform/http/http_headers.hpp"

namespace talvora::platform::http {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool isTokenChar(char c) {
  return c > 32 && c < 127 && std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!isTokenChar(c)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> ContentType::parameter(std::string_view name) const {
  for (const auto& [n, v] : parameters) {
    if (headerNameEquals(n, name)) return v;
  }
  return std::nullopt;
}

bool ContentType::isJson() const {
  if (type != "application") return false;
  // "+json" is five characters long, so a subtype with nothing before the suffix does not count.
  return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

std::optional<ContentType> ContentType::parse(std::string_view text) {
  std::size_t at = text.find(';');
  const std::string_view media = trimHeaderWhitespace(text.substr(0, at));
  const auto slash = media.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto type = trimHeaderWhitespace(media.substr(0, slash));
  const auto subtype = trimHeaderWhitespace(media.substr(slash + 1));
  if (!isToken(type) || !isToken(subtype)) return std::nullopt;
  ContentType out{lower(type), lower(subtype), {}};
  while (at != std::string_view::npos) {
    text.remove_prefix(at + 1);
    const auto eq = text.find('=');
    const auto semi = text.find(';');
    // In "a;b=1" the semicolon at 1 precedes the equals sign at 3, so a is dropped and the next
    // round starts at b.
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      at = semi;  // a parameter without a value is skipped
      continue;
    }
    const std::string name = lower(trimHeaderWhitespace(text.substr(0, eq)));
    std::string_view rest = text.substr(eq + 1);
    std::size_t lead = 0;
    while (lead < rest.size() && (rest[lead] == ' ' || rest[lead] == '\t')) ++lead;
    rest.remove_prefix(lead);
    std::string value;
    std::size_t consumed = 0;
    if (!rest.empty() && rest.front() == '"') {
      std::size_t i = 1;
      for (; i < rest.size() && rest[i] != '"'; ++i) {
        // A backslash makes the next character literal, so an escaped quote does not end the
        // value.
        if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
        value.push_back(rest[i]);
      }
      consumed = i < rest.size() ? i + 1 : i;
      // The search starts behind the closing quote, so a semicolon inside the quotes does not
      // separate. For x="a;b";y=1 consumed is 5, next is 5 and at becomes 1 + 1 + 0 + 5 = 7.
      const auto next = rest.find(';', consumed);
      at = next == std::string_view::npos ? next : eq + 1 + lead + next;
    } else {
      const auto next = rest.find(';');
      value = std::string(trimHeaderWhitespace(rest.substr(0, next)));
      at = next == std::string_view::npos ? next : eq + 1 + lead + next;
    }
    if (!name.empty()) out.parameters.emplace_back(name, std::move(value));
  }
  return out;
}

}  // namespace talvora::platform::http
