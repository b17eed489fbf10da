#pragma once
// Shortest round-trip decimal text of floating-point numbers in the layout the backend
// and the stored data use: "1.0", "0.75", "1.0E-4", "1.23456785E7", "NaN", "-Infinity".
// Plain notation for 1e-3 <= |x| < 1e7, scientific notation otherwise.

#include <string>

namespace talvora::platform::text {

std::string formatDouble(double value);
// Shortest digits that read back to the same float (0.1f gives "0.1").
std::string formatFloat(float value);

}  // namespace talvora::platform::text
