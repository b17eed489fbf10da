/*
 * Exercises a keychain handle that is returned while the real one is still being opened by a
 * supplied function. One case holds that function back with a promise and then checks that calls
 * reach the opened keychain; the other has it return null and checks the in-memory replacement and
 * its log line.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "platform/keychain/in_memory_keychain.hpp"
#include "platform/keychain/keychain.hpp"

namespace talvora::platform::keychain {
namespace {

TEST(BackgroundKeychain, ReturnsBeforeTheKeychainIsOpenAndEachCallWaitsForIt) {
  // The promise is the gate for the opening function. If that function ran on the calling thread,
  // the test would hang here, since set_value comes only after the open call has returned.
  std::promise<void> answer;
  std::shared_future<void> answered = answer.get_future().share();
  auto opened = std::make_shared<InMemoryKeychain>();
  opened->add({"svc", "present"}, "kept");
  std::vector<std::string> lines;
  auto keychain = openSystemKeychainInBackground([&](std::string_view line) { lines.emplace_back(line); },
                                                 [answered, opened]() -> std::shared_ptr<Keychain> {
                                                   answered.wait();
                                                   return opened;
                                                 });
  // Still opening: the connection has not answered, and a bounded wait says so.
  ASSERT_TRUE(keychain);
  EXPECT_FALSE(keychain->openBy(std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
  answer.set_value();
  EXPECT_TRUE(keychain->openBy(std::chrono::steady_clock::now() + std::chrono::seconds(20)));
  EXPECT_EQ(keychain->find({"svc", "present"}), "kept");
  keychain->add({"svc", "new"}, "bytes");
  EXPECT_THROW(keychain->add({"svc", "new"}, "again"), KeychainError);
  keychain->update({"svc", "new"}, "other");
  // Reading through the original object shows that the handle forwards its writes to it and keeps
  // no separate copy.
  EXPECT_EQ(opened->find({"svc", "new"}), "other");
  EXPECT_TRUE(keychain->remove({"svc", "new"}));
  EXPECT_FALSE(keychain->persists());
  EXPECT_TRUE(lines.empty());
}

TEST(BackgroundKeychain, WithoutASecretServiceTheRunKeepsItInMemoryAndSaysSo) {
  // Declared before the keychain so that it is destroyed after it, because the log callback holds
  // a reference to it.
  std::vector<std::string> lines;
  auto keychain = openSystemKeychainInBackground([&](std::string_view line) { lines.emplace_back(line); },
                                                 []() -> std::shared_ptr<Keychain> { return nullptr; });
  // There is no openBy first: the call itself has to wait until the opening has settled on a
  // keychain.
  keychain->add({"svc", "access_token"}, "token");
  EXPECT_EQ(keychain->find({"svc", "access_token"}), "token");
  EXPECT_FALSE(keychain->persists());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("kept in memory"), std::string::npos);
}

}  // namespace
}  // namespace talvora::platform::keychain
