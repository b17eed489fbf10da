#pragma once
// Shortest round-trip decimal text of floating-point numbers in the layout the backend
// and the stored data use: "1.0", "0.75", "1.0E-4", "1.23456785E7", "NaN", "-Infinity".
// Plain notation for 1e-3 <= |x| < 1e7, scientific notation otherwise.

#include <string>

namespace talvora::platform::text {

std::string formatDouble(double value);
// The shortest round-trip digits of a finite value cut after fractionDigits decimals, in
// the same layout: cut on the decimal digits, so 19.99 stays "19.99" where a cut of the
// binary value times 100 would give 19.98. A value cut to nothing gives "0.0", without
// a sign. NaN and the infinities are written as formatDouble writes them.
std::string formatDoubleTruncated(double value, int fractionDigits);
// Shortest digits that read back to the same float (0.1f gives "0.1").
std::string formatFloat(float value);

}  // namespace talvora::platform::text
