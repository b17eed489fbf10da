#pragma once
// The process's resident memory, read from the kernel's own accounts.

#include <cstddef>
#include <fstream>
#include <string>

namespace talvora::platform::image::testing {

// A field of /proc/self/status ("VmRSS", "VmHWM") in bytes; 0 when it cannot be read.
inline std::size_t residentBytes(const std::string& field = "VmRSS") {
  std::ifstream status("/proc/self/status");
  std::string name;
  std::size_t kib = 0;
  std::string unit;
  while (status >> name) {
    if (name == field + ":" && status >> kib >> unit) return kib * 1024;
    std::getline(status, unit);
  }
  return 0;
}

// Starts the peak ("VmHWM") again from what is resident now; false when the kernel refuses.
inline bool resetResidentPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace talvora::platform::image::testing
