// Runs against the real Secret Service: scripts/with-session starts a private D-Bus
// session with a throw-away gnome-keyring. Outside such a session the test is skipped.

#include "platform/keychain/secret_service_keychain.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/keychain/boolean_archive.hpp"
#include "platform/keychain/keychain_store.hpp"
#include "platform/text/uuid.hpp"

namespace talvora::platform::keychain {
namespace {

TEST(SecretServiceKeychain, RoundTripsItemsThroughTheSecretService) {
  auto keychain = SecretServiceKeychain::connect();
  if (!keychain) {
    // Inside the test session the service must be there.
    if (std::getenv("TALVORA_SESSION_READY")) FAIL() << "no Secret Service inside the test session";
    GTEST_SKIP() << "no Secret Service on this bus; run under scripts/with-session";
  }
  const std::string service = "talvora.test." + text::randomUuidV4() + ".auth";
  const KeychainItemKey access{service, "access_token"};
  EXPECT_FALSE(keychain->find(access));
  keychain->add(access, "header.payload.signature");
  EXPECT_EQ(keychain->find(access), "header.payload.signature");
  EXPECT_THROW(keychain->add(access, "again"), KeychainError);
  keychain->update(access, std::string("bytes\0kept", 10));
  EXPECT_EQ(keychain->find(access), std::string("bytes\0kept", 10));
  EXPECT_FALSE(keychain->find({service, "refresh_token"}));
  EXPECT_FALSE(keychain->find({service + ".other", "access_token"}));

  KeychainStore store(keychain, service);
  store.putBool("is_guest", true);
  EXPECT_EQ(keychain->find({service, "is_guest"}), encodeBooleanArchive(true));
  EXPECT_EQ(store.getBool("is_guest"), true);

  EXPECT_TRUE(keychain->remove(access));
  EXPECT_FALSE(keychain->remove(access));
  store.remove("is_guest");
  EXPECT_FALSE(keychain->find(access));
  EXPECT_FALSE(store.getBool("is_guest"));
}

}  // namespace
}  // namespace talvora::platform::keychain
