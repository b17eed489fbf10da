#include "platform/text/number_format.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace talvora::platform::text {

namespace {

// The significant digits (no dot) and the decimal exponent of the first one, from shortest
// scientific digits ("d.ddde+xx" from std::to_chars).
struct Decimal {
  std::string digits;
  int exponent = 0;
};

Decimal splitScientific(std::string_view sci) {
  const std::size_t ePos = sci.find('e');
  Decimal out;
  for (char c : sci.substr(0, ePos)) {
    if (c != '.') out.digits.push_back(c);
  }
  std::string_view expText = sci.substr(ePos + 1);
  if (!expText.empty() && expText.front() == '+') expText.remove_prefix(1);
  std::from_chars(expText.data(), expText.data() + expText.size(), out.exponent);
  return out;
}

// Lays out digits in the plain-or-scientific form.
std::string layout(Decimal decimal, bool negative) {
  std::string& digits = decimal.digits;
  const int exponent = decimal.exponent;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  // Plain notation exactly for 1e-3 <= |x| < 1e7, judged on the shortest digits.
  const bool plain = exponent >= -3 && exponent < 7;
  std::string out = negative ? "-" : "";
  if (!plain) {
    out += digits[0];
    out += '.';
    out += digits.size() > 1 ? digits.substr(1) : "0";
    out += 'E';
    out += std::to_string(exponent);
  } else if (exponent >= 0) {
    const auto intDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
      out += digits;
      out.append(intDigits - digits.size(), '0');
      out += ".0";
    } else {
      out += digits.substr(0, intDigits);
      out += '.';
      out += digits.substr(intDigits);
    }
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

template <typename T>
std::string format(T value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  const bool negative = std::signbit(value);
  if (value == 0) return negative ? "-0.0" : "0.0";
  const T magnitude = std::fabs(value);
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  std::string_view digits(buffer, static_cast<std::size_t>(result.ptr - buffer));
  // A single shortest digit is always shown as two ("d.d"); take the two-digit decimal
  // nearest the value then, as long as it still reads back (5e-324 prints as 4.9E-324).
  char twoDigits[64];
  if (digits.find('.') == std::string_view::npos) {
    result = std::to_chars(twoDigits, twoDigits + sizeof twoDigits, magnitude, std::chars_format::scientific, 1);
    T back{};
    std::from_chars(twoDigits, result.ptr, back, std::chars_format::scientific);
    if (back == magnitude) digits = std::string_view(twoDigits, static_cast<std::size_t>(result.ptr - twoDigits));
  }
  return layout(splitScientific(digits), negative);
}

}  // namespace

std::string formatDouble(double value) { return format(value); }

std::string formatDoubleTruncated(double value, int fractionDigits) {
  if (!std::isfinite(value)) return format(value);
  if (value == 0) return "0.0";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
  Decimal decimal = splitScientific(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
  // Digit i stands for 10^(exponent - i); keep those at or above 10^-fractionDigits.
  const long keep = static_cast<long>(decimal.exponent) + fractionDigits + 1;
  if (keep <= 0) return "0.0";
  if (static_cast<std::size_t>(keep) < decimal.digits.size()) decimal.digits.resize(static_cast<std::size_t>(keep));
  if (decimal.digits.find_first_not_of('0') == std::string::npos) return "0.0";
  return layout(std::move(decimal), std::signbit(value));
}

std::string formatFloat(float value) { return format(value); }

}  // namespace talvora::platform::text
