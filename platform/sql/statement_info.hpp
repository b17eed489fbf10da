#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace talvora::platform::sql {

// A statement as generated code declares it once: the identity under which the driver keeps
// its prepared form (none: prepared for each run), its text, how many "?" it binds, the
// tables it reads or changes (for change listeners) and a name for error messages.
struct StatementInfo {
  std::optional<int> identifier;
  std::string_view sql;
  int parameterCount = 0;
  std::span<const std::string_view> tables;
  std::string_view name;
};

}  // namespace talvora::platform::sql
