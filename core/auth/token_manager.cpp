#include "core/auth/token_manager.hpp"

#include <chrono>
#include <limits>

#include "core/network/api_exception.hpp"
#include "platform/async/capture.hpp"
#include "platform/json/json_error.hpp"
#include "platform/json/json_parser.hpp"
#include "platform/text/base64.hpp"
#include "platform/text/number_convert.hpp"
#include "platform/text/utf8.hpp"

namespace talvora::core::auth {

namespace {

// Bytes as UTF-8 text, malformed sequences replaced by U+FFFD.
std::string asUtf8Text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const auto decoded = platform::text::decodeUtf8At(bytes, at);
    platform::text::appendUtf8(out, decoded.cp);
    at += decoded.bytes;
  }
  return out;
}

std::optional<std::int64_t> parseSignedDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  return platform::text::parseInt64(text);
}

}  // namespace

std::optional<std::int64_t> jwtExpirySeconds(std::string_view token) {
  const auto firstDot = token.find('.');
  if (firstDot == std::string_view::npos) return std::nullopt;
  std::string_view payload = token.substr(firstDot + 1);
  payload = payload.substr(0, payload.find('.'));
  const auto bytes = platform::text::base64UrlDecode(payload);
  if (!bytes) return std::nullopt;
  try {
    const auto root = platform::json::parseJson(asUtf8Text(*bytes));
    if (!root.isObject()) return std::nullopt;
    const auto exp = root.find("exp");
    if (!exp) return std::nullopt;
    const auto content = exp->primitiveText();  // a number as written, or a string's text
    if (!content) return std::nullopt;
    return parseSignedDecimal(*content);
  } catch (const platform::json::JsonError&) {
    return std::nullopt;
  }
}

std::int64_t TokenManager::systemClockSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TokenManager::TokenManager(network::AuthApi authApi, std::shared_ptr<TokenStorage> storage,
                           std::int64_t refreshMarginSeconds, Clock clock, Cleaners cleaners)
    : authApi_(std::move(authApi)),
      storage_(std::move(storage)),
      refreshMarginSeconds_(refreshMarginSeconds),
      clock_(clock ? std::move(clock) : Clock(systemClockSeconds)),
      cleaners_(std::move(cleaners)) {}

AuthState TokenManager::stateFor(const std::optional<StoredTokens>& tokens) {
  if (!tokens) return AuthState::LoggedOut{};
  if (tokens->isGuest) return AuthState::Guest{tokens->accessToken};
  return AuthState::LoggedIn{tokens->accessToken};
}

bool TokenManager::isExpiringSoon(std::string_view accessToken) const {
  const auto exp = jwtExpirySeconds(accessToken);
  if (!exp) return false;
  // exp - margin, saturated: no "exp" may overflow it.
  std::int64_t threshold;
  if (__builtin_sub_overflow(*exp, refreshMarginSeconds_, &threshold)) {
    threshold =
        refreshMarginSeconds_ > 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  return clock_() >= threshold;
}

platform::async::Task<void> TokenManager::initialize() {
  affinity_.check();
  const auto tokens = co_await storage_->read();
  state_.setValue(stateFor(tokens));
}

bool TokenManager::restoreBy(std::chrono::steady_clock::time_point deadline) {
  affinity_.check();
  std::optional<std::optional<StoredTokens>> tokens;
  try {
    tokens = storage_->readBy(deadline);
  } catch (...) {
    return false;
  }
  if (!tokens) return false;
  state_.setValue(stateFor(*tokens));
  return true;
}

platform::async::Task<void> TokenManager::onLogin(std::string accessToken, std::string refreshToken) {
  affinity_.check();
  ++generation_;
  StoredTokens tokens{accessToken, std::move(refreshToken), false};
  {
    auto writing = co_await writeLock_.lock();
    co_await storage_->write(std::move(tokens));
  }
  state_.setValue(AuthState::LoggedIn{std::move(accessToken)});
}

platform::async::Task<void> TokenManager::onLogout() {
  affinity_.check();
  ++generation_;
  {
    // After any refresh write in progress, never before it.
    auto writing = co_await writeLock_.lock();
    co_await storage_->clear();
  }
  const auto cleaners = cleaners_ ? cleaners_() : std::vector<std::shared_ptr<LocalDataCleaner>>{};
  for (const auto& cleaner : cleaners) {
    // An ordinary failure of a cleaner is dropped; cancellation and exhaustion are not.
    auto clear = cleaner->clearOnLogout();
    co_await platform::async::ignoreFailure(std::move(clear));
  }
  state_.setValue(AuthState::LoggedOut{});
}

platform::async::Task<std::optional<std::string>> TokenManager::currentAccessToken() {
  const auto tokens = co_await storage_->read();
  if (!tokens) co_return std::nullopt;
  co_return tokens->accessToken;
}

platform::async::Task<std::optional<std::string>> TokenManager::getValidAccessToken() {
  affinity_.check();
  const auto stored = co_await storage_->read();
  if (!stored) co_return std::nullopt;
  if (!isExpiringSoon(stored->accessToken)) co_return stored->accessToken;

  auto guard = co_await refreshLock_.lock();
  const std::uint64_t generation = generation_;
  const auto current = co_await storage_->read();
  if (!current) co_return std::nullopt;
  if (!isExpiringSoon(current->accessToken)) co_return current->accessToken;

  std::optional<model::TokenPairDto> answer;
  std::exception_ptr refused;
  try {
    answer = co_await authApi_.refresh(current->refreshToken);
  } catch (const network::ApiException& e) {
    if (e.httpStatus() != 401) throw;
    refused = std::current_exception();
  }
  if (refused) {
    co_await onLogout();  // still under the lock; its own failure replaces the refusal
    std::rethrow_exception(refused);
  }

  StoredTokens next{answer->accessToken, answer->refreshToken.value_or(current->refreshToken), current->isGuest};
  // A login or logout since the refresh began owns the storage now: keep its pair. The
  // check and the write are one step under the write lock, and a login or logout moves
  // the generation before it waits for that lock, so whichever comes second wins.
  {
    auto writing = co_await writeLock_.lock();
    if (generation_ == generation) {
      co_await storage_->write(next);
      if (generation_ == generation) {
        state_.setValue(stateFor(next));
        co_return next.accessToken;
      }
    }
  }
  // The login or logout that moved it queued for the lock first: read after its turn.
  auto settled = co_await writeLock_.lock();
  co_return co_await currentAccessToken();
}

}  // namespace talvora::core::auth
