// Runs against the real Secret Service: scripts/with-session starts a private D-Bus
// session with a throw-away gnome-keyring. Outside such a session the test is skipped.

#include "platform/keychain/secret_service_keychain.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/shared_library.hpp"
#include "platform/keychain/boolean_archive.hpp"
#include "platform/keychain/keychain_store.hpp"
#include "platform/text/uuid.hpp"

namespace talvora::platform::keychain {
namespace {

TEST(SecretServiceKeychain, RoundTripsItemsThroughTheSecretService) {
  auto keychain = SecretServiceKeychain::connect();
  // A null result means that no service answered. That is a failure only where the session script
  // promised one; elsewhere the test is skipped.
  if (!keychain) {
    // Inside the test session the service must be there.
    if (std::getenv("TALVORA_SESSION_READY")) FAIL() << "no Secret Service inside the test session";
    GTEST_SKIP() << "no Secret Service on this bus; run under scripts/with-session";
  }
  // The random part keeps this run's items apart from any left behind by an earlier run that
  // stopped before its removals.
  const std::string service = "talvora.test." + text::randomUuidV4() + ".auth";
  const KeychainItemKey access{service, "access_token"};
  EXPECT_FALSE(keychain->find(access));
  keychain->add(access, "header.payload.signature");
  EXPECT_EQ(keychain->find(access), "header.payload.signature");
  EXPECT_THROW(keychain->add(access, "again"), KeychainError);
  // Ten bytes: five, the zero byte, then four. The value must come back whole, not cut at the
  // zero.
  keychain->update(access, std::string("bytes\0kept", 10));
  EXPECT_EQ(keychain->find(access), std::string("bytes\0kept", 10));
  // Each of these two lookups differs from the stored item in one half of the key, so a match on
  // the account or the service alone would show up here.
  EXPECT_FALSE(keychain->find({service, "refresh_token"}));
  EXPECT_FALSE(keychain->find({service + ".other", "access_token"}));

  KeychainStore store(keychain, service);
  store.putBool("is_guest", true);
  // The store writes booleans in the archive form, not as text.
  EXPECT_EQ(keychain->find({service, "is_guest"}), encodeBooleanArchive(true));
  EXPECT_EQ(store.getBool("is_guest"), true);

  EXPECT_TRUE(keychain->remove(access));
  EXPECT_FALSE(keychain->remove(access));
  store.remove("is_guest");
  EXPECT_FALSE(keychain->find(access));
  EXPECT_FALSE(store.getBool("is_guest"));
}

bool libsecretLoaded() { return base::SharedLibrary::isLoaded("libsecret-1.so.0"); }

// A suite of its own, so a process of its own: the other suites' connects load the library.
TEST(SecretServiceLoading, IsLoadedOnlyWhenItConnects) {
  // This holds only if nothing in the process has connected before, so no connecting test may be
  // added to this suite ahead of it.
  EXPECT_FALSE(libsecretLoaded());
  (void)SecretServiceKeychain::connect();
  // The result of connecting is dropped because the library must be loaded whether or not a
  // service answered.
  EXPECT_TRUE(libsecretLoaded());
}

TEST(SecretServiceKeychain, WithoutTheLibraryTheRunKeepsItInMemoryAndSaysWhy) {
  // A missing library throws, unlike a missing service, which gives null. The opening below must
  // turn the throw into the in-memory fallback.
  EXPECT_THROW(SecretServiceKeychain::connect("libtalvora-missing-secret.so.0"), KeychainError);
  std::vector<std::string> lines;
  auto keychain = openSystemKeychain([&](std::string_view line) { lines.emplace_back(line); },
                                     [] { return SecretServiceKeychain::connect("libtalvora-missing-secret.so.0"); });
  ASSERT_TRUE(keychain);
  EXPECT_FALSE(keychain->persists());
  keychain->add({"svc", "access_token"}, "token");
  EXPECT_EQ(keychain->find({"svc", "access_token"}), "token");
  ASSERT_EQ(lines.size(), 1u);
  // The one logged line carries both the cause and the consequence.
  EXPECT_NE(lines[0].find("cannot load libtalvora-missing-secret.so.0"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("kept in memory"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace talvora::platform::keychain
