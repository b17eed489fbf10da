#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/async/task.hpp"

namespace talvora::core::auth {

// The stored token pair.
struct StoredTokens {
  std::string accessToken;   // a JWT
  std::string refreshToken;  // never absent
  bool isGuest = false;      // false after a login; kept by a refresh
  bool operator==(const StoredTokens&) const = default;
};

// Where the token manager keeps the pair. Safe to use from several tasks.
class TokenStorage {
 public:
  virtual ~TokenStorage() = default;
  virtual platform::async::Task<void> clear() = 0;
  // Nothing when no pair, or only part of one, is stored.
  virtual platform::async::Task<std::optional<StoredTokens>> read() = 0;
  // What read() gives, read at once when the storage can answer without waiting past
  // deadline; nothing (the outer optional) when it cannot. Throws as read() fails.
  virtual std::optional<std::optional<StoredTokens>> readBy(std::chrono::steady_clock::time_point deadline) {
    (void)deadline;
    return std::nullopt;
  }
  virtual platform::async::Task<void> write(StoredTokens tokens) = 0;
};

}  // namespace talvora::core::auth
