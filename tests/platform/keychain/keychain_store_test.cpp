/*
 * Covers three layers: the in-memory keychain's item rules, the choice between a found keychain
 * and the in-memory fallback, and the store that maps plain keys to items of one service. The
 * store cases look into the underlying keychain as well, so they check what is really stored and
 * not just what the store reads back.
 */
#include "platform/keychain/keychain_store.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keychain/in_memory_keychain.hpp"

namespace talvora::platform::keychain {
namespace {

TEST(InMemoryKeychain, AddUpdateFindRemove) {
  InMemoryKeychain keychain;
  const KeychainItemKey key{"app.auth", "access_token"};
  EXPECT_FALSE(keychain.find(key));
  EXPECT_THROW(keychain.update(key, "x"), KeychainError);
  // The explicit length keeps the zero byte; built from the bare literal, the string would stop
  // after "a".
  keychain.add(key, std::string("a\0b", 3));
  EXPECT_EQ(keychain.find(key), std::string("a\0b", 3));
  try {
    keychain.add(key, "again");
    // Reached only if the duplicate add did not throw. The try block is used instead of
    // EXPECT_THROW because the kind of the error is checked too.
    FAIL();
  } catch (const KeychainError& e) {
    EXPECT_EQ(e.kind(), KeychainError::Kind::DuplicateItem);
  }
  keychain.update(key, "new");
  EXPECT_EQ(keychain.find(key), "new");
  // The same account under another service is a different item.
  EXPECT_FALSE(keychain.find({"other.auth", "access_token"}));
  EXPECT_TRUE(keychain.remove(key));
  EXPECT_FALSE(keychain.remove(key));
  EXPECT_EQ(keychain.size(), 0u);
}

TEST(SystemKeychain, WithoutASecretServiceFallsBackToMemoryAndSaysSoOnce) {
  std::vector<std::string> lines;
  const KeychainLog log = [&](std::string_view line) { lines.emplace_back(line); };
  const auto fallback = openSystemKeychain(log, [] { return std::shared_ptr<Keychain>(); });
  ASSERT_TRUE(fallback);
  EXPECT_FALSE(fallback->persists());
  EXPECT_FALSE(KeychainStore(fallback, "app.auth").persists());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("forgotten when the app quits"), std::string::npos);
  fallback->add({"app.auth", "access_token"}, "secret-value");
  EXPECT_EQ(lines.size(), 1u);  // said once, never per item, never with item data

  lines.clear();
  const auto found = std::make_shared<InMemoryKeychain>();
  // Compares pointers: a keychain that was found is handed back itself, not wrapped or copied, and
  // nothing is logged.
  EXPECT_EQ(openSystemKeychain(log, [&] { return std::shared_ptr<Keychain>(found); }), found);
  EXPECT_TRUE(lines.empty());
}

TEST(KeychainStore, KeepsEachKeyAsOneItemOfItsService) {
  auto keychain = std::make_shared<InMemoryKeychain>();
  KeychainStore store(keychain, "app.id.auth");
  store.putString("access_token", "tok\xC3\xA9");
  // A second put replaces the value, although a plain add on the keychain throws for an existing
  // key.
  store.putString("access_token", "replaced");
  store.putBool("is_guest", true);
  EXPECT_EQ(keychain->find({"app.id.auth", "access_token"}), "replaced");
  EXPECT_EQ(store.getBool("is_guest"), true);
  EXPECT_FALSE(store.getBool("missing"));
  EXPECT_EQ(keychain->size(), 2u);
  store.remove("access_token");
  // Removing a key that is already gone is not an error.
  store.remove("access_token");
  EXPECT_FALSE(store.getString("access_token"));
  // A boolean item that holds something else is a failure, not "false".
  keychain->update({"app.id.auth", "is_guest"}, "yes");
  EXPECT_THROW(store.getBool("is_guest"), KeychainError);
}

}  // namespace
}  // namespace talvora::platform::keychain
