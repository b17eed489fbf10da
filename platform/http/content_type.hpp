#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvora::platform::http {

// A parsed "Content-Type": type and subtype lower-cased, parameters apart (names
// lower-cased, quoted values unquoted).
struct ContentType {
  std::string type;
  std::string subtype;
  std::vector<std::pair<std::string, std::string>> parameters;

  // "type/subtype" without parameters.
  std::string mediaType() const { return type + "/" + subtype; }
  std::optional<std::string> parameter(std::string_view name) const;  // name in any case
  // "application/json", or "application/<anything>+json".
  bool isJson() const;

  // Nothing when the text has no "type/subtype".
  static std::optional<ContentType> parse(std::string_view text);

  bool operator==(const ContentType&) const = default;
};

}  // namespace talvora::platform::http
