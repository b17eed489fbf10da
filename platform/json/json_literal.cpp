#include "platform/json/detail/json_literal.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "platform/text/number_convert.hpp"

namespace talvora::platform::json::detail {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool isNumberLiteral(std::string_view t) noexcept {
  std::size_t i = 0;
  const std::size_t n = t.size();
  if (i < n && t[i] == '-') ++i;
  if (i >= n) return false;
  if (t[i] == '0') {
    ++i;
  } else if (t[i] >= '1' && t[i] <= '9') {
    while (i < n && isDigit(t[i])) ++i;
  } else {
    return false;
  }
  if (i < n && t[i] == '.') {
    ++i;
    if (i >= n || !isDigit(t[i])) return false;
    while (i < n && isDigit(t[i])) ++i;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (i >= n || !isDigit(t[i])) return false;
    while (i < n && isDigit(t[i])) ++i;
  }
  return i == n;
}

bool isIntegerLiteral(std::string_view t) noexcept {
  return isNumberLiteral(t) && t.find_first_of(".eE") == std::string_view::npos;
}

std::optional<std::int32_t> readInt32(std::string_view literal) noexcept { return text::parseInt32(literal); }

std::optional<std::int64_t> readInt64(std::string_view literal) noexcept { return text::parseInt64(literal); }

std::optional<double> readDouble(std::string_view literal) noexcept {
  double value = 0;
  const char* first = literal.data();
  const char* last = first + literal.size();
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Out of range either way: tell underflow (a negative exponent) from overflow.
    const auto e = literal.find_first_of("eE");
    if (e != std::string_view::npos && e + 1 < literal.size() && literal[e + 1] == '-') {
      return literal.front() == '-' ? -0.0 : 0.0;
    }
    return std::nullopt;
  }
  if (ec != std::errc() || ptr != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace talvora::platform::json::detail
