#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace talvora::tools::devserver {

// The accounts of the stand-in backend, in memory. Passwords are kept only as salted
// PBKDF2 hashes; access tokens are HS256-signed JWTs with "sub", "iat" and "exp", signed
// with a key drawn at random for each server; refresh and reset tokens are random and
// used once.
class AuthStore {
 public:
  struct Options {
    std::int64_t accessTokenLifetimeSeconds = 900;
    // Seconds since the epoch; tests may pin it.
    std::function<std::int64_t()> clock;
  };

  struct User {
    std::string userId;
    std::string email;
    std::optional<std::string> displayName;
    bool isGuest = false;
  };

  struct TokenPair {
    std::string accessToken;
    std::string refreshToken;
  };

  enum class Outcome { Ok, EmailTaken, InvalidCredentials, InvalidToken, Invalid };

  explicit AuthStore(Options options);

  Outcome registerUser(const std::string& email, const std::string& password,
                       const std::optional<std::string>& displayName, User* user, TokenPair* tokens);
  Outcome login(const std::string& email, const std::string& password, User* user, TokenPair* tokens);
  // Exchanges a refresh token for a new pair; the old refresh token stops working.
  Outcome refresh(const std::string& refreshToken, User* user, TokenPair* tokens);
  // Makes a reset token when the account exists; says nothing either way.
  void requestReset(const std::string& email);
  Outcome resetPassword(const std::string& token, const std::string& password);

  // The account of a valid, unexpired access token.
  std::optional<User> userOfAccessToken(const std::string& accessToken) const;
  // An access token for an account with the given expiry (tests of refresh).
  std::string issueAccessToken(const std::string& userId, std::int64_t expSeconds) const;

  // Test hooks: the last reset token made for an address; revoking every refresh token.
  std::optional<std::string> lastResetToken(const std::string& email) const;
  void revokeRefreshTokens();
  std::int64_t now() const;

 private:
  struct Account {
    User user;
    std::string salt;
    std::string passwordHash;
  };

  TokenPair issuePairLocked(const std::string& userId);
  std::string hashPassword(const std::string& password, const std::string& salt) const;
  static std::string normalizeEmail(const std::string& email);

  Options options_;
  std::string signingKey_;
  mutable std::mutex mutex_;
  std::map<std::string, Account> accountsByEmail_;
  std::map<std::string, std::string> emailByUserId_;
  std::map<std::string, std::string> refreshTokens_;  // token -> user id
  std::map<std::string, std::string> resetTokens_;    // token -> e-mail
  std::map<std::string, std::string> lastResetByEmail_;
  std::uint64_t nextUserNumber_ = 1;
};

}  // namespace talvora::tools::devserver
