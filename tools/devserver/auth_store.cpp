/*
 * Holds accounts, refresh tokens and password reset tokens, and issues and checks signed access
 * tokens. Accounts are keyed by lower-cased email, and a second map leads from a user id back to
 * that key. Refresh and reset tokens are random strings looked up in maps, while an access token
 * is not stored: its signature and expiry are checked when it is presented. mutex_ guards the
 * maps, and the slow password hashing is done before it is taken.
 */
#include "tools/devserver/auth_store.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <chrono>
#include <stdexcept>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "platform/text/base64.hpp"

namespace talvora::tools::devserver {

namespace {

// Throws rather than return weak or partly filled bytes, so callers need no check of their own.
std::string randomBytes(std::size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    throw std::runtime_error("no random bytes");
  }
  return out;
}

std::string randomToken() { return platform::text::base64UrlEncode(randomBytes(32), false); }

// Returns the raw 32 bytes of the digest, not hex text. The string may hold zero bytes, so it must
// be handled by length.
std::string hmacSha256(const std::string& key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
            data.size(), out, &length)) {
    throw std::runtime_error("HMAC failed");
  }
  return std::string(reinterpret_cast<char*>(out), length);
}

// CRYPTO_memcmp takes the same time wherever the first difference lies. The sizes must match
// first, since it reads a.size() bytes from both.
bool constantTimeEquals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// The signing key is drawn anew for each store, so access tokens issued by another instance do not
// verify here.
AuthStore::AuthStore(Options options) : options_(std::move(options)), signingKey_(randomBytes(32)) {}

// Seconds since the epoch, from the clock in the options when one is set, which lets a caller
// control expiry.
std::int64_t AuthStore::now() const {
  if (options_.clock) return options_.clock();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string AuthStore::normalizeEmail(const std::string& email) {
  std::string out = email;
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The same password and salt always give the same 32 bytes, which is what login compares.
// Registration, login and reset all hash here, so the iteration count and output size stay equal
// among them.
std::string AuthStore::hashPassword(const std::string& password, const std::string& salt) const {
  unsigned char out[32];
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), 10000,
                        EVP_sha256(), sizeof out, out) != 1) {
    throw std::runtime_error("PBKDF2 failed");
  }
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}

// Builds a JWT of the form header.payload.signature, where the signature covers the first two
// encoded parts and the dot between them. exp is written as an integer, which userOfAccessToken
// insists on.
std::string AuthStore::issueAccessToken(const std::string& userId, std::int64_t expSeconds) const {
  boost::json::object header{{"alg", "HS256"}, {"typ", "JWT"}};
  boost::json::object payload{{"sub", userId}, {"iat", now()}, {"exp", expSeconds}};
  const std::string signingInput = platform::text::base64UrlEncode(boost::json::serialize(header), false) + "." +
                                   platform::text::base64UrlEncode(boost::json::serialize(payload), false);
  return signingInput + "." + platform::text::base64UrlEncode(hmacSha256(signingKey_, signingInput), false);
}

// The caller must already hold mutex_, as this writes refreshTokens_. With a clock at 1000 and a
// lifetime of 900 the access token gets exp 1900. Older refresh tokens of the user stay, so
// several sessions can exist side by side.
AuthStore::TokenPair AuthStore::issuePairLocked(const std::string& userId) {
  TokenPair pair{issueAccessToken(userId, now() + options_.accessTokenLifetimeSeconds), randomToken()};
  refreshTokens_[pair.refreshToken] = userId;
  return pair;
}

// user and tokens are written only once the account is accepted; on Invalid and EmailTaken they
// are left untouched.
AuthStore::Outcome AuthStore::registerUser(const std::string& email, const std::string& password,
                                           const std::optional<std::string>& displayName, User* user,
                                           TokenPair* tokens) {
  if (email.find('@') == std::string::npos || password.empty()) return Outcome::Invalid;
  const std::string key = normalizeEmail(email);
  const std::string salt = randomBytes(16);
  const std::string hash = hashPassword(password, salt);
  std::lock_guard lock(mutex_);
  // Checked under the same lock as the insertion below, so two simultaneous registrations of one
  // email can't both succeed.
  if (accountsByEmail_.count(key)) return Outcome::EmailTaken;
  Account account;
  account.user.userId = "user-" + std::to_string(nextUserNumber_++);
  // Keeps the spelling the user gave; only the map key is folded.
  account.user.email = email;
  account.user.displayName = displayName;
  account.salt = salt;
  account.passwordHash = hash;
  // The id and the user are read from account before emplace moves it away.
  emailByUserId_[account.user.userId] = key;
  *user = account.user;
  accountsByEmail_.emplace(key, std::move(account));
  *tokens = issuePairLocked(user->userId);
  return Outcome::Ok;
}

AuthStore::Outcome AuthStore::login(const std::string& email, const std::string& password, User* user,
                                    TokenPair* tokens) {
  const std::string key = normalizeEmail(email);
  // Copied out so that the hash can be computed without holding the lock.
  std::string salt, expected;
  {
    std::lock_guard lock(mutex_);
    auto it = accountsByEmail_.find(key);
    if (it == accountsByEmail_.end()) return Outcome::InvalidCredentials;
    salt = it->second.salt;
    expected = it->second.passwordHash;
  }
  if (!constantTimeEquals(hashPassword(password, salt), expected)) return Outcome::InvalidCredentials;
  std::lock_guard lock(mutex_);
  auto it = accountsByEmail_.find(key);
  if (it == accountsByEmail_.end()) return Outcome::InvalidCredentials;
  *user = it->second.user;
  *tokens = issuePairLocked(user->userId);
  return Outcome::Ok;
}

// Each refresh token works once: it is erased and a new pair takes its place, so a second use
// gives InvalidToken.
AuthStore::Outcome AuthStore::refresh(const std::string& refreshToken, User* user, TokenPair* tokens) {
  std::lock_guard lock(mutex_);
  auto it = refreshTokens_.find(refreshToken);
  if (it == refreshTokens_.end()) return Outcome::InvalidToken;
  // A copy, because erasing the entry destroys the string it points to.
  const std::string userId = it->second;
  refreshTokens_.erase(it);
  const auto& account = accountsByEmail_.at(emailByUserId_.at(userId));
  *user = account.user;
  *tokens = issuePairLocked(userId);
  return Outcome::Ok;
}

// An unknown email returns silently, so the caller gets no sign of whether the account exists. The
// newest token is also kept by email for lastResetToken.
void AuthStore::requestReset(const std::string& email) {
  const std::string key = normalizeEmail(email);
  std::lock_guard lock(mutex_);
  if (!accountsByEmail_.count(key)) return;
  const std::string token = randomToken();
  resetTokens_[token] = key;
  lastResetByEmail_[key] = token;
}

AuthStore::Outcome AuthStore::resetPassword(const std::string& token, const std::string& password) {
  // Refused before the token is looked up, so an empty password does not use it up.
  if (password.empty()) return Outcome::Invalid;
  const std::string salt = randomBytes(16);
  const std::string hash = hashPassword(password, salt);
  std::lock_guard lock(mutex_);
  auto it = resetTokens_.find(token);
  if (it == resetTokens_.end()) return Outcome::InvalidToken;
  // The account is looked up before the erase, which destroys the email key held in the entry.
  auto account = accountsByEmail_.find(it->second);
  resetTokens_.erase(it);
  if (account == accountsByEmail_.end()) return Outcome::InvalidToken;
  account->second.salt = salt;
  account->second.passwordHash = hash;
  // A new password ends every session of the account.
  std::erase_if(refreshTokens_, [&](const auto& entry) { return entry.second == account->second.user.userId; });
  return Outcome::Ok;
}

std::optional<AuthStore::User> AuthStore::userOfAccessToken(const std::string& accessToken) const {
  const auto lastDot = accessToken.rfind('.');
  const auto firstDot = accessToken.find('.');
  // Refuses text with fewer than two dots: with none both searches give npos, with one they meet
  // at the same place.
  if (lastDot == std::string::npos || firstDot == lastDot) return std::nullopt;
  const std::string signingInput = accessToken.substr(0, lastDot);
  const auto signature = platform::text::base64UrlDecode(accessToken.substr(lastDot + 1));
  // The signature is checked before the payload is decoded or parsed. For "a.b.c" it is computed
  // over "a.b" and compared with the decoded "c"; the header's alg is not consulted.
  if (!signature || !constantTimeEquals(*signature, hmacSha256(signingKey_, signingInput))) return std::nullopt;
  const auto payloadText = platform::text::base64UrlDecode(accessToken.substr(firstDot + 1, lastDot - firstDot - 1));
  if (!payloadText) return std::nullopt;
  boost::system::error_code ec;
  const auto payload = boost::json::parse(*payloadText, ec);
  if (ec || !payload.is_object()) return std::nullopt;
  const auto* exp = payload.as_object().if_contains("exp");
  const auto* sub = payload.as_object().if_contains("sub");
  if (!exp || !exp->is_int64() || !sub || !sub->is_string()) return std::nullopt;
  // The token is already expired in the second exp names: with exp 1900 it is last accepted at
  // 1899.
  if (exp->as_int64() <= now()) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto email = emailByUserId_.find(std::string(sub->as_string()));
  if (email == emailByUserId_.end()) return std::nullopt;
  return accountsByEmail_.at(email->second).user;
}

std::optional<std::string> AuthStore::lastResetToken(const std::string& email) const {
  std::lock_guard lock(mutex_);
  auto it = lastResetByEmail_.find(normalizeEmail(email));
  if (it == lastResetByEmail_.end()) return std::nullopt;
  return it->second;
}

// Ends every session's ability to refresh, while access tokens already issued stay valid until
// they expire.
void AuthStore::revokeRefreshTokens() {
  std::lock_guard lock(mutex_);
  refreshTokens_.clear();
}

}  // namespace talvora::tools::devserver
