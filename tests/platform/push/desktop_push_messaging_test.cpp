/*
 * Runs DesktopPushMessaging against a temporary directory that holds both an app bundle and the
 * client's state, on a loop that moves only when a test tells it to. Tests write the configuration
 * resource, call configure, and then run the loop to let token callbacks and delegate reports
 * through. Clients made one after another share the state directory, which is how a restart is
 * played out.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/push/desktop_push_messaging.hpp"

namespace talvora::platform::push {
namespace {

struct RecordingDelegate : MessagingDelegate {
  std::vector<std::optional<std::string>> tokens;
  void didReceiveRegistrationToken(PushMessaging&, std::optional<std::string> token) override {
    tokens.push_back(std::move(token));
  }
};

class DesktopPushTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/talvora-push-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    // The state directory is deliberately not made here, so a test can see whether the client
    // created it.
    std::filesystem::create_directories(dir_ / "app/Resources");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void writeConfiguration(const std::string& text) {
    std::ofstream(dir_ / "app/Resources/GoogleService-Info.plist") << text;
  }
  std::unique_ptr<DesktopPushMessaging> client() {
    return std::make_unique<DesktopPushMessaging>(loop_.executor(), bundle::Bundle::at(dir_ / "app"), dir_ / "state");
  }
  std::optional<std::string> fetch(DesktopPushMessaging& c, bool* failed = nullptr) {
    std::optional<std::string> got;
    bool called = false;
    // The callback writes to locals by reference, so it has to run within the runCurrent below,
    // before this method returns.
    c.fetchToken([&](std::optional<std::string> token, std::exception_ptr error) {
      called = true;
      got = token;
      if (failed) *failed = static_cast<bool>(error);
    });
    EXPECT_FALSE(called);  // never inline
    loop_.runCurrent();
    EXPECT_TRUE(called);
    return got;
  }

  async::testing::VirtualTimeLoop loop_;
  std::filesystem::path dir_;
};

TEST_F(DesktopPushTest, WithoutItsResourceItStaysUnconfiguredAndHasNoToken) {
  auto c = client();
  auto delegate = std::make_shared<RecordingDelegate>();
  c->setDelegate(delegate);
  c->configure();
  EXPECT_FALSE(c->isConfigured());
  bool failed = false;
  EXPECT_EQ(fetch(*c, &failed), std::nullopt);
  EXPECT_TRUE(failed);
  EXPECT_TRUE(delegate->tokens.empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "state"));
}

TEST_F(DesktopPushTest, AResourceThatDoesNotReadLeavesItUnconfigured) {
  // First a document cut off in the middle, then a well-formed one whose root is an array instead
  // of a dictionary; neither may configure the client.
  writeConfiguration("<plist><dict>");
  auto c = client();
  c->configure();
  EXPECT_FALSE(c->isConfigured());
  writeConfiguration("<plist><array/></plist>");
  c->configure();
  EXPECT_FALSE(c->isConfigured());
}

TEST_F(DesktopPushTest, IssuesOneTokenTellsItsDelegateOnceAndKeepsItForTheNextStart) {
  writeConfiguration("<plist><dict><key>SENDER_ID</key><string>4711</string></dict></plist>");
  std::string first;
  {
    auto c = client();
    c->configure();
    ASSERT_TRUE(c->isConfigured());
    auto delegate = std::make_shared<RecordingDelegate>();
    c->setDelegate(delegate);
    // Setting the same delegate twice before the loop runs must still lead to one report.
    c->setDelegate(delegate);
    loop_.runCurrent();
    ASSERT_EQ(delegate->tokens.size(), 1u);
    first = delegate->tokens[0].value();
    // The token begins with the SENDER_ID of the configuration and a colon.
    EXPECT_EQ(first.rfind("4711:", 0), 0u) << first;
    EXPECT_GT(first.size(), 40u);
    EXPECT_EQ(fetch(*c), first);
    EXPECT_EQ(fetch(*c), first);
  }
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "state/registration_token").c_str(), &st), 0);
  // Readable and writable by the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The first client is gone by now, so an equal token can only come from the state directory.
  auto again = client();
  again->configure();
  EXPECT_EQ(fetch(*again), first);
}

TEST_F(DesktopPushTest, ADelegateGoneBeforeTheReportIsToldNothing) {
  writeConfiguration("<plist><dict/></plist>");
  auto c = client();
  c->configure();
  auto delegate = std::make_shared<RecordingDelegate>();
  c->setDelegate(delegate);
  std::weak_ptr<RecordingDelegate> weak = delegate;
  // Drops the last strong reference while the report is still due; the client must not keep the
  // delegate alive.
  delegate.reset();
  loop_.runCurrent();
  EXPECT_TRUE(weak.expired());
  // The length is given because the token is raw bytes, not text.
  c->setApnsToken(std::string("\x01\x02", 2));
  EXPECT_EQ(c->apnsToken(), std::string("\x01\x02", 2));
}

TEST_F(DesktopPushTest, TheDeviceTokenIsMadeOnceAndKept) {
  const std::string token = deviceTokenIn(dir_ / "state");
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(deviceTokenIn(dir_ / "state"), token);
}

}  // namespace
}  // namespace talvora::platform::push
