// Outside text through the direct reading of a delta frame, held to the general reading
// (the frame's tree decoded as a record): whatever the direct reading takes, into a fresh
// record or into one an earlier delta filled, must be exactly what the tree gives, and a
// text the tree refuses must not be taken.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/text/utf8.hpp"
#include "tests/core/network/delta_readings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Frames reach the reading checked as UTF-8.
  if (!talvora::platform::text::isValidUtf8(text)) return 0;
  if (!talvora::core::network::testing::compareDeltaReadings(text).agreed) std::abort();
  return 0;
}
