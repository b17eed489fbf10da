#include "platform/text/number_convert.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace talvora::platform::text {

namespace {

template <typename Int>
Int saturate(double value) {
  if (std::isnan(value)) return 0;
  // Both bounds are powers of two, exact in a double; the cast truncates toward zero.
  constexpr double upper = -static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double lower = static_cast<double>(std::numeric_limits<Int>::min());
  if (value >= upper) return std::numeric_limits<Int>::max();
  if (value <= lower) return std::numeric_limits<Int>::min();
  return static_cast<Int>(value);
}

template <typename Int>
std::optional<Int> parse(std::string_view text) {
  // from_chars takes exactly an optional '-' and digits: no '+', no space, no fraction.
  Int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

std::int64_t saturatingToInt64(double value) { return saturate<std::int64_t>(value); }

std::int32_t saturatingToInt32(double value) { return saturate<std::int32_t>(value); }

std::optional<std::int32_t> parseInt32(std::string_view text) { return parse<std::int32_t>(text); }

std::optional<std::int64_t> parseInt64(std::string_view text) { return parse<std::int64_t>(text); }

}  // namespace talvora::platform::text
