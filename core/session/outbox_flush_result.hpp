#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace talvora::core::session {

// What a replay of every session's parked turns achieved.
struct OutboxFlushResult {
  std::int32_t sent = 0;          // rows of this replay the server confirmed
  std::int32_t stillPending = 0;  // parked rows left, counted after the replay

  bool isComplete() const noexcept { return stillPending == 0; }

  bool operator==(const OutboxFlushResult&) const = default;
  std::string toString() const;
};

std::ostream& operator<<(std::ostream& out, const OutboxFlushResult& result);

}  // namespace talvora::core::session

template <>
struct std::hash<talvora::core::session::OutboxFlushResult> {
  std::size_t operator()(const talvora::core::session::OutboxFlushResult& r) const noexcept {
    const auto bits = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(r.sent)) << 32) |
                      static_cast<std::uint32_t>(r.stillPending);
    return std::hash<std::uint64_t>()(bits);
  }
};
