#pragma once
// Number conversions that never have undefined behaviour on outside input.

#include <cstdint>
#include <optional>
#include <string_view>

namespace talvora::platform::text {

// Truncate toward zero; NaN gives 0, values beyond the range (infinities included)
// give the nearest bound.
std::int64_t saturatingToInt64(double value);
std::int32_t saturatingToInt32(double value);

// Strict decimal integer literal: an optional '-', then one or more ASCII digits, in
// range. No '+', white space, fraction or exponent.
std::optional<std::int32_t> parseInt32(std::string_view text);
std::optional<std::int64_t> parseInt64(std::string_view text);

}  // namespace talvora::platform::text
