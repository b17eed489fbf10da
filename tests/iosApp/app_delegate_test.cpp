// The delegate's launch, activation and token paths on recording fakes.

#include <gtest/gtest.h>

#include <thread>

#include "tests/iosApp/shell_fixture.hpp"

namespace talvora::ios {
namespace {

using testing::ShellFixture;
using Calls = std::vector<std::string>;

TEST(AppDelegate, LaunchWithTheResourceSetsPushUpAndAsksForAlertBadgeAndSound) {
  ShellFixture f;
  auto delegate = f.makeDelegate();
  EXPECT_TRUE(delegate->didFinishLaunching(f.application));
  EXPECT_EQ(f.messaging.calls, (Calls{"configure", "setDelegate"}));
  EXPECT_EQ(f.center.calls, (Calls{"setDelegate", "requestAuthorization"}));
  // The platform's option bits added up: badge 1, sound 2, alert 4.
  EXPECT_EQ(f.center.options, 7u);
  // The fakes hold the delegate weakly, so the test's own pointer is what keeps it alive.
  EXPECT_EQ(f.messaging.delegate.lock(), delegate);
  EXPECT_EQ(f.center.delegate.lock(), delegate);

  // Granted on another thread: the APNs registration runs later, on the main loop.
  std::thread([&] { f.center.pending(true, std::make_exception_ptr(std::runtime_error("ignored"))); }).join();
  // join() means the callback has already run, so a count of 0 shows that the work was queued and
  // not done on that thread. The error passed with the grant does not stop it.
  EXPECT_EQ(f.application.registrations, 0);
  f.loop.runCurrent();
  EXPECT_EQ(f.application.registrations, 1);

  // The length is given because the first byte is zero: built from the literal alone, the string
  // would be empty.
  delegate->didRegisterForRemoteNotifications(f.application, std::string("\x00\xff", 2));
  EXPECT_EQ(f.messaging.apns, std::string("\x00\xff", 2));
}

TEST(AppDelegate, RefusedPermissionRegistersNothingButActivationStillFetches) {
  ShellFixture f;
  auto delegate = f.makeDelegate();
  delegate->didFinishLaunching(f.application);
  f.center.pending(false, nullptr);
  // Running the loop first gives a queued registration the chance to show before the count is
  // checked.
  f.loop.runCurrent();
  EXPECT_EQ(f.application.registrations, 0);
  delegate->applicationDidBecomeActive(f.application);
  EXPECT_EQ(f.messaging.fetches.size(), 1u);
}

TEST(AppDelegate, WithoutTheResourceThereIsNoPushAndActivationDoesNothing) {
  ShellFixture f("https://api.talvora.test", /*pushResource=*/false);
  auto delegate = f.makeDelegate();
  EXPECT_TRUE(delegate->didFinishLaunching(f.application));
  delegate->applicationDidBecomeActive(f.application);
  f.loop.runCurrent();
  EXPECT_TRUE(f.messaging.calls.empty());
  EXPECT_TRUE(f.center.calls.empty());
  EXPECT_TRUE(f.sent().empty());
}

TEST(AppDelegate, AnAlreadyConfiguredClientIsLeftAloneYetActivationRegistersItsToken) {
  ShellFixture f;
  // Set before launch, which then neither configures the client nor takes its delegate role. The
  // token can therefore reach the app only through the fetch made on activation.
  f.messaging.configured = true;
  auto delegate = f.makeDelegate();
  delegate->didFinishLaunching(f.application);
  EXPECT_TRUE(f.messaging.calls.empty());
  EXPECT_TRUE(f.center.calls.empty());
  delegate->applicationDidBecomeActive(f.application);
  ASSERT_EQ(f.messaging.fetches.size(), 1u);
  // The fake keeps each fetch's callback, and the test answers it by hand. The request goes out
  // once the loop runs.
  f.messaging.fetches[0]("token-1", nullptr);
  f.loop.runCurrent();
  ASSERT_EQ(f.sent().size(), 1u);
}

TEST(AppDelegate, AFetchThatEndsAfterTheDelegateIsGoneOrWithoutATokenRegistersNothing) {
  ShellFixture f;
  f.messaging.configured = true;
  auto delegate = f.makeDelegate();
  delegate->applicationDidBecomeActive(f.application);
  delegate->applicationDidBecomeActive(f.application);
  ASSERT_EQ(f.messaging.fetches.size(), 2u);
  // The first fetch fails while the delegate is alive; the second brings a token after it is gone.
  // The fake still holds that callback, so it must cope with a delegate that no longer exists.
  f.messaging.fetches[0](std::nullopt, std::make_exception_ptr(std::runtime_error("offline")));
  delegate.reset();
  f.messaging.fetches[1]("token-1", nullptr);
  f.loop.runCurrent();
  EXPECT_TRUE(f.sent().empty());
}

TEST(AppDelegate, EveryReportedTokenIsRegisteredTheSameOneTwiceAndNoneNever) {
  ShellFixture f;
  auto delegate = f.makeDelegate();
  delegate->didFinishLaunching(f.application);
  delegate->didReceiveRegistrationToken(f.messaging, std::nullopt);
  // From another thread too: the registration starts on the main loop.
  std::thread([&] { delegate->didReceiveRegistrationToken(f.messaging, "token-1"); }).join();
  delegate->didReceiveRegistrationToken(f.messaging, "token-1");
  // Nothing is sent until the loop runs, not even for the call made on this thread.
  EXPECT_TRUE(f.sent().empty());
  f.loop.runCurrent();
  const auto sent = f.sent();
  ASSERT_EQ(sent.size(), 2u);
  // Equal bodies show that a repeated token is sent again and not filtered out.
  EXPECT_EQ(sent[0].body, sent[1].body);
}

TEST(AppDelegate, RegistrationFailuresAreDroppedAndNothingIsRetried) {
  ShellFixture f;
  f.engine->setResponder([](const platform::http::EngineRequest&) {
    return platform::http::testing::FakeAnswer::fail(std::runtime_error("connection refused"));
  });
  auto delegate = f.makeDelegate();
  delegate->didReceiveRegistrationToken(f.messaging, "token-1");
  f.loop.runCurrent();
  // Runs on until nothing is pending, so a retry put off for later would appear as a second
  // request.
  f.loop.advanceUntilIdle();
  EXPECT_EQ(f.engine->requestCount(), 1u);
  // registerDevice itself lets the failure out; it is the token callback's path that drops it.
  EXPECT_ANY_THROW(f.loop.run(delegate->registerDevice("token-2")));
}

TEST(AppDelegate, SignedOutOrWithoutAnIdentifierNothingIsSent) {
  ShellFixture f;
  // Removing the stored access token is what signs this fixture out.
  f.keychain->remove({"com.talvora.reader.auth", "access_token"});
  auto delegate = f.makeDelegate();
  f.loop.run(delegate->registerDevice("token-1"));
  // A second fixture that keeps its token, so the two conditions are tested apart. In both,
  // registerDevice must finish without throwing, as loop.run would pass an exception on.
  ShellFixture noId("https://api.talvora.test", true, "");
  auto other = noId.makeDelegate();
  noId.loop.run(other->registerDevice("token-1"));
  EXPECT_TRUE(f.sent().empty());
  EXPECT_TRUE(noId.sent().empty());
}

}  // namespace
}  // namespace talvora::ios
