#pragma once
// The display text of an amount or a count.

#include <string>

namespace talvora::shared::ios {

// A whole number as its integer digits, clamped to the 64-bit range ("12", "-3", "0" for
// -0.0). Any other value is cut toward zero after two decimals on its shortest decimal
// digits and written in the shortest form that reads back, plain below 10^7 and
// scientific from there ("12.5", "2.99", "19.99", "0.0", "1.23456785E7"). NaN gives "0.0"
// and the infinities the bounds of the 64-bit range over 100.
std::string asCompactNumber(double x);

}  // namespace talvora::shared::ios
