/*
 * Turns a JSON key into the field name that textForm prints.
 */
#include "core/model/record_members.hpp"

namespace talvora::core::model::detail {

std::string textFieldName(std::string_view key) {
  while (!key.empty() && key.front() == '_') key.remove_prefix(1);
  std::string out;
  out.reserve(key.size());
  bool upper = false;
  for (const char c : key) {
    if (c == '_') {
      upper = true;
      continue;
    }
    // Only a to z change: "a_1b" gives "a1b", as the digit uses up the pending upper case.
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

}  // namespace talvora::core::model::detail
