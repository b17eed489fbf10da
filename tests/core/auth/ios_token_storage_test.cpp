/*
 * Checks the storage that keeps a token pair as keychain items, over an in-memory keychain that
 * the tests also read and write directly. Going round the storage lets them check the item names
 * and set up incomplete pairs. The last two tests put a token manager on the same keychain to see
 * which state it publishes at start.
 */
#include "core/auth/ios_token_storage.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "platform/keychain/boolean_archive.hpp"
#include "platform/keychain/in_memory_keychain.hpp"
#include "tests/core/auth/auth_fixture.hpp"

namespace talvora::core::auth {
namespace {

using platform::keychain::InMemoryKeychain;
using platform::keychain::KeychainItemKey;
using platform::keychain::KeychainStore;

struct StorageFixture {
  platform::async::testing::VirtualTimeLoop loop;
  // Members are initialised in the order they are declared, and the storage is built from the
  // keychain and the service name, so both must stay above it.
  std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
  const std::string service = IosTokenStorage::serviceFor("org.example.reader");
  IosTokenStorage storage{std::make_shared<KeychainStore>(keychain, service)};
};

// A token manager that keeps its pair in the given store, as the app makes it.
TokenManager managerOver(testing::AuthFixture& base, std::shared_ptr<KeychainStore> store) {
  class English final : public common::LocaleProvider {
   public:
    std::string languageTag() const override { return "en"; }
  };
  common::BuildEnvironment env;
  env.apiBaseUrl = "https://backend.test";
  // Only the fake engine is taken from the base fixture; its memory storage and its own manager
  // play no part.
  return TokenManager(network::AuthApi(network::talvoraHttpClient(base.authEngine, env, std::make_shared<English>())),
                      std::make_shared<IosTokenStorage>(std::move(store)), 300);
}

TEST(IosTokenStorage, KeepsThePairAsThreeItemsOfTheAppsService) {
  StorageFixture f;
  EXPECT_EQ(f.service, "org.example.reader.auth");
  // The two escaped bytes are one UTF-8 character: the token must come back byte for byte.
  f.loop.run(f.storage.write({"acc\xC3\xA9ss", "refresh", true}));
  EXPECT_EQ(f.keychain->find({f.service, "access_token"}), "acc\xC3\xA9ss");
  EXPECT_EQ(f.keychain->find({f.service, "refresh_token"}), "refresh");
  EXPECT_EQ(f.keychain->find({f.service, "is_guest"}), platform::keychain::encodeBooleanArchive(true));
  EXPECT_EQ(f.loop.run(f.storage.read()), (StoredTokens{"acc\xC3\xA9ss", "refresh", true}));
  // Writing over a guest pair must replace the flag as well as both tokens.
  f.loop.run(f.storage.write({"a2", "r2", false}));
  EXPECT_EQ(f.loop.run(f.storage.read()), (StoredTokens{"a2", "r2", false}));
  f.loop.run(f.storage.clear());
  EXPECT_EQ(f.keychain->size(), 0u);
  EXPECT_EQ(f.loop.run(f.storage.read()), std::nullopt);
}

TEST(IosTokenStorage, ALoneTokenIsNoPairAndAMissingGuestFlagIsFalse) {
  StorageFixture f;
  f.keychain->add({f.service, "access_token"}, "a");
  EXPECT_EQ(f.loop.run(f.storage.read()), std::nullopt);
  f.keychain->add({f.service, "refresh_token"}, "r");
  EXPECT_EQ(f.loop.run(f.storage.read()), (StoredTokens{"a", "r", false}));
  // Now the other half alone: a refresh token without an access token is no pair either.
  f.keychain->remove({f.service, "access_token"});
  EXPECT_EQ(f.loop.run(f.storage.read()), std::nullopt);
}

TEST(IosTokenStorage, ALoneAccessTokenStartsTheAppLoggedOut) {
  testing::AuthFixture base;
  StorageFixture f;
  f.keychain->add({f.service, "access_token"}, "a");
  TokenManager manager = managerOver(base, std::make_shared<KeychainStore>(f.keychain, f.service));
  f.loop.run(manager.initialize());
  // An incomplete pair reads as nothing stored, so the state becomes LoggedOut and does not stay
  // Unknown.
  EXPECT_TRUE(manager.state().value().is<AuthState::LoggedOut>());
}

// Before the first frame the pair is read at once when the keychain is open in time; a
// keychain still opening leaves the state Unknown for initialize.
TEST(IosTokenStorage, RestoresAtOnceOnlyWhenTheKeychainOpensInTime) {
  testing::AuthFixture base;
  StorageFixture f;
  f.keychain->add({f.service, "access_token"}, "a");
  f.keychain->add({f.service, "refresh_token"}, "r");
  // Holds the opening back until the test says so: the first restore below cannot succeed, however
  // the threads are scheduled.
  std::promise<void> answer;
  std::shared_future<void> answered = answer.get_future().share();
  // The future and the keychain are captured by value, so the background work does not depend on
  // this test's locals.
  auto opening = platform::keychain::openSystemKeychainInBackground(nullptr, [answered, open = f.keychain]() {
    answered.wait();
    return std::static_pointer_cast<platform::keychain::Keychain>(open);
  });
  TokenManager manager = managerOver(base, std::make_shared<KeychainStore>(opening, f.service));
  EXPECT_FALSE(manager.restoreBy(std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
  EXPECT_TRUE(manager.state().value().is<AuthState::Unknown>());
  answer.set_value();
  // The long deadline is only an upper limit for a slow machine, as the keychain may now open.
  EXPECT_TRUE(manager.restoreBy(std::chrono::steady_clock::now() + std::chrono::seconds(20)));
  // No guest flag was added, so the pair counts as a full login.
  EXPECT_EQ(manager.state().value(), AuthState(AuthState::LoggedIn{"a"}));
}

}  // namespace
}  // namespace talvora::core::auth
