#pragma once
// Readings of JSON number literals, exact and without undefined behaviour.

#include <cstdint>
#include <optional>
#include <string_view>

namespace talvora::platform::json::detail {

// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool isNumberLiteral(std::string_view text) noexcept;
// A number literal without fraction or exponent.
bool isIntegerLiteral(std::string_view text) noexcept;

// These expect a number literal (see isNumberLiteral).
std::optional<std::int32_t> readInt32(std::string_view literal) noexcept;
std::optional<std::int64_t> readInt64(std::string_view literal) noexcept;
// Correctly rounded; a value too small for a double reads as zero, one too large reads
// as nothing.
std::optional<double> readDouble(std::string_view literal) noexcept;

}  // namespace talvora::platform::json::detail
