// talvora-demo-login --api-base-url URL --bundle-id ID --email ADDRESS [--display-name NAME]
// Signs a demo account in at a local backend stand-in (registering it first when it is
// new), reading the password from the first line of standard input, and keeps the tokens
// where the app of that bundle id restores them: the session's Secret Service. It refuses
// to run where no Secret Service keeps them.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "core/auth/ios_token_storage.hpp"
#include "core/network/api_exception.hpp"
#include "core/network/auth_api.hpp"
#include "core/network/ios_locale_provider.hpp"
#include "core/network/talvora_http_client.hpp"
#include "platform/http/curl_engine.hpp"
#include "platform/keychain/keychain.hpp"
#include "platform/keychain/keychain_store.hpp"

namespace {

using namespace talvora;

// The password is no command line option; main fills it from standard input after the others are
// checked.
struct Options {
  std::string apiBaseUrl, bundleId, email, password;
  std::optional<std::string> displayName;
};

// Takes its arguments by value so that they live in the coroutine's own frame while it is
// suspended. An exception leaves through the completion handler that main gives to co_spawn.
platform::async::Task<void> signIn(Options o, std::shared_ptr<core::network::AuthApi> api,
                                   std::shared_ptr<core::auth::IosTokenStorage> storage) {
  std::optional<core::model::TokenPairDto> pair;
  core::model::RegisterRequest registration{o.email, o.password, o.displayName, {}};
  try {
    pair = co_await api->registerAccount(registration);
  } catch (const core::network::ApiException& e) {
    // Only a taken email means the account may already exist; any other refusal ends the run.
    if (e.code() != "EMAIL_TAKEN") throw;
  }
  core::model::LoginRequest login{o.email, o.password, {}};
  // Stands outside the catch block because C++ allows no co_await inside a handler. An empty pair
  // means that registration found the email taken.
  if (!pair) pair = co_await api->login(login);
  core::auth::StoredTokens tokens{pair->accessToken, pair->refreshToken.value_or(""), false};
  co_await storage->write(tokens);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  // Reads names and values in pairs, and a repeated name keeps its last value. A name left without
  // a value is not read here; it makes argc even, which the check below refuses: the program name
  // and three full pairs give 7, one value short gives 6.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--api-base-url")
      o.apiBaseUrl = value;
    else if (name == "--bundle-id")
      o.bundleId = value;
    else if (name == "--email")
      o.email = value;
    else if (name == "--display-name")
      o.displayName = value;
  }
  if (o.apiBaseUrl.empty() || o.bundleId.empty() || o.email.empty() || argc % 2 == 0) {
    std::cerr << "usage: talvora-demo-login --api-base-url URL --bundle-id ID --email ADDRESS [--display-name NAME]"
                 " < password\n";
    return 2;
  }
  // A missing line and an empty one are both refused, before the keychain is opened or a request
  // is sent.
  if (!std::getline(std::cin, o.password) || o.password.empty()) {
    std::cerr << "talvora-demo-login: no password on standard input\n";
    return 2;
  }
  auto keychain = platform::keychain::openSystemKeychain([](std::string_view) {});
  // Checked before any request, so no account is registered whose tokens could not be kept
  // afterwards.
  if (!keychain->persists()) {
    std::cerr << "talvora-demo-login: no Secret Service on the session bus keeps the tokens\n";
    return 1;
  }
  auto storage = std::make_shared<core::auth::IosTokenStorage>(std::make_shared<platform::keychain::KeychainStore>(
      keychain, core::auth::IosTokenStorage::serviceFor(o.bundleId)));
  auto engine = std::make_shared<platform::http::CurlEngine>();
  const core::common::BuildEnvironment env{.apiBaseUrl = o.apiBaseUrl, .appId = o.bundleId};
  auto api = std::make_shared<core::network::AuthApi>(
      core::network::talvoraHttpClient(engine, env, std::make_shared<core::network::IosLocaleProvider>()));
  boost::asio::io_context io;
  std::exception_ptr failure;
  // This only queues the coroutine; it runs inside io.run() on this thread, which returns once no
  // work is left. The handler's reference to failure therefore stays valid and needs no lock.
  boost::asio::co_spawn(io, signIn(o, api, storage), [&](std::exception_ptr e) { failure = e; });
  io.run();
  // An exception_ptr can't be read directly, so it is rethrown to get at its message. It stays
  // null when the sign-in succeeded.
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      std::cerr << "talvora-demo-login: " << e.what() << "\n";
    }
    return 1;
  }
  return 0;
}
