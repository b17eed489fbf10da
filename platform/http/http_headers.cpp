/*
 * Keeps header fields as a flat list in insertion order, searched from the front with ASCII case
 * ignored. Lookups share one name comparison, so a field added as "Content-Type" is found as
 * "content-type". Names and values are stored as given; the list neither trims nor checks them.
 */
#include "platform/http/http_headers.hpp"

#include <algorithm>

#include "platform/text/case.hpp"

namespace talvora::platform::http {

bool headerNameEquals(std::string_view a, std::string_view b) noexcept { return text::equalsIgnoringAsciiCase(a, b); }

// The result is a view into the argument's characters, so it must not outlive them.
std::string_view trimHeaderWhitespace(std::string_view s) noexcept {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

void HttpHeaders::append(std::string name, std::string value) {
  fields_.push_back({std::move(name), std::move(value)});
}

// With A: 1, B: 2, a: 3, setting "A" to 9 leaves A: 9, B: 2. The first match keeps its own
// spelling; `name` is stored only when nothing matched.
void HttpHeaders::set(std::string_view name, std::string value) {
  auto first =
      std::find_if(fields_.begin(), fields_.end(), [&](const HttpHeader& h) { return headerNameEquals(h.name, name); });
  if (first == fields_.end()) {
    fields_.push_back({std::string(name), std::move(value)});
    return;
  }
  first->value = std::move(value);
  auto rest =
      std::remove_if(first + 1, fields_.end(), [&](const HttpHeader& h) { return headerNameEquals(h.name, name); });
  fields_.erase(rest, fields_.end());
}

std::size_t HttpHeaders::remove(std::string_view name) {
  const auto before = fields_.size();
  std::erase_if(fields_, [&](const HttpHeader& h) { return headerNameEquals(h.name, name); });
  return before - fields_.size();
}

std::optional<std::string> HttpHeaders::get(std::string_view name) const {
  for (const auto& h : fields_) {
    if (headerNameEquals(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::vector<std::string> HttpHeaders::getAll(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& h : fields_) {
    if (headerNameEquals(h.name, name)) out.push_back(h.value);
  }
  return out;
}

}  // namespace talvora::platform::http
