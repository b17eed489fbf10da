/*
 * Reads JSON numbers as floats with a single rounding and checks the form of identifiers.
 */
#include "feature/session/scene/json_reading.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace talvora::feature::session {

std::optional<float> readFloat(const platform::json::JsonElement& value, platform::json::QuotedNumbers quoted) {
  // asDouble vouches for a JSON number literal (a string's content included).
  const auto wide = value.asDouble(quoted);
  if (!wide) return std::nullopt;
  const std::string_view text = *value.primitiveText();
  float narrow = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), narrow);
  // from_chars reports overflow and underflow alike and leaves the result unset, so the double
  // decides: 1e40 gives infinity and 1e-50 gives zero, each with its sign.
  if (ec == std::errc::result_out_of_range) {
    if (std::fabs(*wide) < 1.0) return std::copysign(0.0f, static_cast<float>(*wide));
    return *wide < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  }
  // If the float parse fails or stops early, the double already read is narrowed instead.
  if (ec != std::errc() || ptr != text.data() + text.size()) return static_cast<float>(*wide);
  return narrow;
}

bool isBoundedId(std::string_view text) {
  // The limit is in bytes, and any non-ASCII byte fails the checks below.
  if (text.empty() || text.size() > 96) return false;
  const auto alnum = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!alnum(text[0])) return false;
  for (char c : text.substr(1)) {
    if (!alnum(c) && c != '_' && c != '.' && c != ':' && c != '-') return false;
  }
  return true;
}

}  // namespace talvora::feature::session
