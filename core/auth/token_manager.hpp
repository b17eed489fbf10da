#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/auth/auth_state.hpp"
#include "core/auth/local_data_cleaner.hpp"
#include "core/auth/token_storage.hpp"
#include "core/network/auth_api.hpp"
#include "platform/async/affinity.hpp"
#include "platform/async/async_mutex.hpp"
#include "platform/async/state_flow.hpp"
#include "platform/async/task.hpp"

namespace talvora::core::auth {

// Owns the login tokens and publishes the login state: restores the pair at start, stores
// a new one after a login, hands a valid access token to every authenticated request
// (refreshing the pair shortly before the access token expires, at most one refresh at a
// time) and forgets the tokens at logout or when the backend refuses a refresh with 401.
// Starts no task of its own; every operation runs in its caller's task, on the thread that
// made the manager.
class TokenManager {
 public:
  using Clock = std::function<std::int64_t()>;  // whole seconds since the epoch
  using Cleaners = std::function<std::vector<std::shared_ptr<LocalDataCleaner>>()>;

  static std::int64_t systemClockSeconds();

  TokenManager(network::AuthApi authApi, std::shared_ptr<TokenStorage> storage, std::int64_t refreshMarginSeconds,
               Clock clock = systemClockSeconds, Cleaners cleaners = {});
  TokenManager(const TokenManager&) = delete;
  TokenManager& operator=(const TokenManager&) = delete;

  platform::async::StateFlow<AuthState> state() const { return state_.asStateFlow(); }

  platform::async::Task<void> initialize();
  // What initialize does, without suspending, when the storage answers by deadline;
  // whether it did. A failure to read changes nothing: initialize meets it again.
  bool restoreBy(std::chrono::steady_clock::time_point deadline);
  platform::async::Task<void> onLogin(std::string accessToken, std::string refreshToken);
  platform::async::Task<void> onLogout();
  // The stored access token, refreshed first when it expires within the margin; nothing
  // when no pair is stored.
  platform::async::Task<std::optional<std::string>> getValidAccessToken();

  static AuthState stateFor(const std::optional<StoredTokens>& tokens);
  // Whether the token's "exp" claim lies within the margin. A token that cannot be read
  // is never expiring, so it is handed out unchanged.
  bool isExpiringSoon(std::string_view accessToken) const;

 private:
  platform::async::Task<std::optional<std::string>> currentAccessToken();

  network::AuthApi authApi_;
  std::shared_ptr<TokenStorage> storage_;
  std::int64_t refreshMarginSeconds_;
  Clock clock_;
  Cleaners cleaners_;
  platform::async::AsyncMutex refreshLock_;
  // Serialises every storage write and clear, so a refresh's write cannot land after a
  // logout's clear or another login's write.
  platform::async::AsyncMutex writeLock_;
  platform::async::MutableStateFlow<AuthState> state_{AuthState::Unknown{}};
  // Moves at every login and logout, so a refresh that began before one of them does not
  // write its pair back or publish a state over it.
  std::uint64_t generation_ = 0;
  platform::async::ThreadAffinity affinity_;
};

// The "exp" claim of a JWT's payload, when it can be read as a whole number of seconds.
std::optional<std::int64_t> jwtExpirySeconds(std::string_view token);

}  // namespace talvora::core::auth
