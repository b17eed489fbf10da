#pragma once
// The pieces the sign-in tests share: JWT-shaped tokens with a chosen "exp", a token
// storage that can be made to fail, and a token manager whose refresh goes to a fake
// engine on virtual time.

#include <memory>
#include <stdexcept>
#include <string>

#include "core/auth/token_manager.hpp"
#include "core/network/talvora_http_client.hpp"
#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/async/time.hpp"
#include "platform/http/testing/fake_http_engine.hpp"
#include "platform/text/base64.hpp"

namespace talvora::core::auth::testing {

inline std::string jwtWithPayload(const std::string& payloadJson) {
  return platform::text::base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})", false) + "." +
         platform::text::base64UrlEncode(payloadJson, false) + ".signature";
}

inline std::string jwtExpiringAt(std::int64_t exp, const std::string& tag = "") {
  return jwtWithPayload(R"({"sub":"u)" + tag + R"(","exp":)" + std::to_string(exp) + "}");
}

// Used on the test's thread only, as the token manager is.
class MemoryStorage final : public TokenStorage {
 public:
  platform::async::Task<void> clear() override {
    if (failClear) throw std::runtime_error("clear failed");
    tokens_.reset();
    co_return;
  }
  platform::async::Task<std::optional<StoredTokens>> read() override {
    if (failRead) throw std::runtime_error("read failed");
    ++reads;
    co_return tokens_;
  }
  platform::async::Task<void> write(StoredTokens tokens) override {
    if (failWrite) throw std::runtime_error("write failed");
    // A keychain write suspends; others may run before it lands.
    if (writeDelayMillis > 0) co_await platform::async::delayMillis(writeDelayMillis);
    tokens_ = std::move(tokens);
    co_return;
  }

  std::optional<StoredTokens> stored() const { return tokens_; }
  void put(std::optional<StoredTokens> tokens) { tokens_ = std::move(tokens); }

  bool failRead = false, failWrite = false, failClear = false;
  std::int64_t writeDelayMillis = 0;
  int reads = 0;

 private:
  std::optional<StoredTokens> tokens_;
};

inline constexpr std::int64_t kNow = 1'800'000'000;

struct AuthFixture {
  platform::async::testing::VirtualTimeLoop loop;
  std::shared_ptr<platform::http::testing::FakeHttpEngine> authEngine =
      std::make_shared<platform::http::testing::FakeHttpEngine>();
  std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
  std::shared_ptr<TokenManager> manager;

  explicit AuthFixture(TokenManager::Cleaners cleaners = {}) {
    class English final : public common::LocaleProvider {
     public:
      std::string languageTag() const override { return "en"; }
    };
    common::BuildEnvironment env;
    env.apiBaseUrl = "https://backend.test";
    auto client = network::talvoraHttpClient(authEngine, env, std::make_shared<English>());
    manager = std::make_shared<TokenManager>(
        network::AuthApi(client), storage, 300, [] { return kNow; }, std::move(cleaners));
  }

  // The refresh answer: a new access token, and the refresh token when given.
  static std::string pairEnvelope(const std::string& access, const std::optional<std::string>& refresh) {
    std::string data = R"({"access_token":")" + access + "\"";
    if (refresh) data += R"(,"refresh_token":")" + *refresh + "\"";
    return R"({"success":true,"data":)" + data + "}}";
  }

  std::size_t refreshCalls() const { return authEngine->requestCount(); }
};

}  // namespace talvora::core::auth::testing
