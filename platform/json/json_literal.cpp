#include "platform/json/detail/json_literal.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "platform/json/json_scanner.hpp"
#include "platform/text/number_convert.hpp"

namespace talvora::platform::json::detail {

namespace {

// Whether a number literal's magnitude is at least one, from the decimal power of its
// first significant digit plus its exponent (saturated: exponents can have any length).
// A literal of zeros only is not.
bool atLeastOne(std::string_view t) noexcept {
  std::size_t i = t.empty() || t.front() != '-' ? 0 : 1;
  std::int64_t integerDigits = 0;
  std::optional<std::int64_t> power;  // of the first significant digit
  for (; i < t.size() && isDigit(t[i]); ++i) {
    if (!power && t[i] != '0') power = integerDigits;
    ++integerDigits;
  }
  if (power) power = integerDigits - 1 - *power;
  if (i < t.size() && t[i] == '.') {
    std::int64_t place = 0;
    for (++i; i < t.size() && isDigit(t[i]); ++i) {
      --place;
      if (!power && t[i] != '0') power = place;
    }
  }
  if (!power) return false;
  constexpr std::int64_t limit = std::int64_t{1} << 40;  // far beyond any double's power, and no overflow
  std::int64_t exponent = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    for (; i < t.size() && isDigit(t[i]); ++i) exponent = std::min(limit, exponent * 10 + (t[i] - '0'));
  }
  return *power + (negative ? -exponent : exponent) >= 0;
}

}  // namespace

bool isNumberLiteral(std::string_view t) noexcept {
  const char* end = t.data() + t.size();
  return !t.empty() && scanNumber(t.data(), end, PTRDIFF_MAX) == end;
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
    // Out of range either way: a value of at least one overflowed, a smaller one underflowed.
    if (!atLeastOne(literal)) return literal.front() == '-' ? -0.0 : 0.0;
    return std::nullopt;
  }
  if (ec != std::errc() || ptr != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace talvora::platform::json::detail
