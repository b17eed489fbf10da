#pragma once
// The data side of a status word's label: the resource key of a listed word, or a readable
// form of any other word. The screens look the key's text up in the current language.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace talvora::shared::ios {

struct StatusLabelKey {
  std::string_view key;  // "status_active", ...
  bool operator==(const StatusLabelKey&) const = default;
};

// Nothing for "", the key of a listed word (compared whole and lower-cased, not trimmed),
// else the word as received with "_" as " " and its first character in title case.
using StatusLabelSource = std::variant<std::monostate, StatusLabelKey, std::string>;
StatusLabelSource statusLabelSource(std::string_view status);

}  // namespace talvora::shared::ios
