/*
 * Checks how the token manager keeps the stored pair and the published state in step through
 * start, login, refresh and logout. The loop runs on virtual time and the manager's clock stands
 * still at kNow, so a test decides exactly whether a token is due and when an answer or a write
 * lands. Refreshes go to a fake engine that gives queued answers and counts requests. The last
 * test reaches the manager through the sign-in functions instead.
 */
#include "core/auth/token_manager.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/auth/sign_in.hpp"
#include "core/network/api_exception.hpp"
#include "platform/async/async.hpp"
#include "platform/http/transport_errors.hpp"
#include "tests/core/auth/auth_fixture.hpp"

namespace talvora::core::auth {
namespace {

using platform::http::testing::FakeAnswer;
using testing::AuthFixture;
using testing::jwtExpiringAt;
using testing::jwtWithPayload;
using testing::kNow;

TEST(TokenManager, InitializePublishesWhatIsStored) {
  const std::pair<std::optional<StoredTokens>, AuthState> cases[] = {
      {std::nullopt, AuthState::LoggedOut{}},
      {StoredTokens{"a", "r", true}, AuthState::Guest{"a"}},
      {StoredTokens{"a", "r", false}, AuthState::LoggedIn{"a"}},
  };
  for (const auto& [stored, state] : cases) {
    // A new fixture for each case, because the state is Unknown only until the first initialize.
    AuthFixture f;
    f.storage->put(stored);
    EXPECT_EQ(f.manager->state().value(), AuthState(AuthState::Unknown{}));
    f.loop.run(f.manager->initialize());
    EXPECT_EQ(f.manager->state().value(), state);
  }
  AuthFixture failing;
  // A read that fails is not the same as nothing stored: the error reaches the caller and the
  // state stays Unknown instead of turning into LoggedOut.
  failing.storage->failRead = true;
  EXPECT_THROW(failing.loop.run(failing.manager->initialize()), std::runtime_error);
  EXPECT_TRUE(failing.manager->state().value().is<AuthState::Unknown>());
}

TEST(TokenManager, OnLoginStoresANonGuestPair) {
  AuthFixture f;
  // The pair being replaced is a guest's, so the check below shows that a login sets the flag to
  // false and does not carry it over.
  f.storage->put(StoredTokens{"old", "r0", true});
  f.loop.run(f.manager->onLogin("a1", "r1"));
  EXPECT_EQ(f.storage->stored(), (StoredTokens{"a1", "r1", false}));
  EXPECT_EQ(f.manager->state().value(), AuthState(AuthState::LoggedIn{"a1"}));

  f.storage->failWrite = true;
  EXPECT_THROW(f.loop.run(f.manager->onLogin("a2", "r2")), std::runtime_error);
  // The state still names a1: a login whose pair could not be stored is not published.
  EXPECT_EQ(f.manager->state().value(), AuthState(AuthState::LoggedIn{"a1"}));
}

TEST(TokenManager, ReadsTheExpiryClaim) {
  AuthFixture f;
  const std::string header = "eyJhbGciOiJIUzI1NiJ9";
  // The fixture's manager has a lead of 300 seconds, and the limit itself counts as expiring:
  // 1800000300 is due, 1800000301 is not. A token whose expiry cannot be read as a whole number is
  // not expiring, whatever its value: 1.5e9 lies before the clock and is still false. The same
  // goes for a payload that is no object or no valid JSON. The last number is one above the
  // largest 64-bit signed integer.
  const std::pair<std::string, bool> cases[] = {
      {jwtExpiringAt(kNow + 300), true},
      {jwtExpiringAt(kNow + 301), false},
      {jwtExpiringAt(kNow - 5), true},
      {jwtWithPayload(R"({"exp":")" + std::to_string(kNow + 10) + "\"}"), true},   // a string of digits
      {jwtWithPayload(R"({"exp":"+)" + std::to_string(kNow + 10) + "\"}"), true},  // an explicit sign
      {jwtWithPayload(R"({"exp":1.5e9})"), false},
      {jwtWithPayload(R"({"exp":1800000000.0})"), false},
      {jwtWithPayload(R"({"exp":null})"), false},
      {jwtWithPayload(R"({"exp":true})"), false},
      {jwtWithPayload(R"({"exp":{}})"), false},
      {jwtWithPayload(R"({"exp":[1]})"), false},
      {jwtWithPayload(R"({"exp":"soon"})"), false},
      {jwtWithPayload(R"({"sub":"u"})"), false},
      {jwtWithPayload(R"([1800000000])"), false},
      {jwtWithPayload(R"({"exp":1,})"), false},
      {jwtWithPayload("{\"exp\":1,\"name\":\"\xFF\"}"), true},  // malformed UTF-8 is replaced, not fatal
      {header + "." + platform::text::base64UrlEncode(R"({"exp":1})", true) + ".s", true},  // padding kept
      {header + ".***.s", false},
      {"no-dots-at-all", false},
      {"a.", false},
      {header + "." + platform::text::base64UrlEncode(R"({"exp":1})", false), true},  // no signature part
      // No overflow for any "exp": far in the past is expired, far in the future is not.
      {jwtWithPayload(R"({"exp":-9223372036854775808})"), true},
      {jwtWithPayload(R"({"exp":9223372036854775807})"), false},
      {jwtWithPayload(R"({"exp":9223372036854775808})"), false},
  };
  // The token is printed on failure, since the loop gives the same line for every case.
  for (const auto& [token, expiring] : cases) EXPECT_EQ(f.manager->isExpiringSoon(token), expiring) << token;
}

TEST(TokenManager, HandsOutAFreshTokenWithoutLockOrNetwork) {
  AuthFixture f;
  // With nothing stored the caller gets no token, and that alone does not publish LoggedOut.
  EXPECT_EQ(f.loop.run(f.manager->getValidAccessToken()), std::nullopt);
  EXPECT_TRUE(f.manager->state().value().is<AuthState::Unknown>());  // untouched
  const auto fresh = jwtExpiringAt(kNow + 3600);
  f.storage->put(StoredTokens{fresh, "r", false});
  EXPECT_EQ(f.loop.run(f.manager->getValidAccessToken()), fresh);
  // Unreadable tokens are handed out as they are.
  f.storage->put(StoredTokens{"opaque", "r", false});
  EXPECT_EQ(f.loop.run(f.manager->getValidAccessToken()), "opaque");
  EXPECT_EQ(f.refreshCalls(), 0u);
  EXPECT_TRUE(f.manager->state().value().is<AuthState::Unknown>());
}

// Both references are used after the suspension, so the manager and the variable must outlive the
// launched task. When the call throws, the variable keeps its earlier value.
platform::async::Task<void> fetchInto(TokenManager& manager, std::optional<std::string>& out) {
  out = co_await manager.getValidAccessToken();
}

TEST(TokenManager, ConcurrentCallersShareOneRefresh) {
  AuthFixture f;
  // Ten seconds are left, well within the lead of 300, so both callers find a refresh due.
  const auto expiring = jwtExpiringAt(kNow + 10);
  const auto renewed = jwtExpiringAt(kNow + 3600, "2");
  f.storage->put(StoredTokens{expiring, "r1", true});
  auto answer = FakeAnswer::json(200, AuthFixture::pairEnvelope(renewed, std::nullopt));
  answer.headDelayMillis = 200;  // both callers are waiting while the refresh runs
  f.authEngine->enqueue(answer);
  std::optional<std::string> first, second;
  auto a = platform::async::launch(f.loop.executor(), fetchInto(*f.manager, first));
  auto b = platform::async::launch(f.loop.executor(), fetchInto(*f.manager, second));
  // Runs the virtual clock past the 200 ms delay until nothing is left to do; no real time is
  // spent waiting.
  f.loop.advanceUntilIdle();
  ASSERT_TRUE(a.isCompleted() && b.isCompleted());
  EXPECT_FALSE(a.failure());
  EXPECT_FALSE(b.failure());
  // Only one answer was queued and one request made, yet both callers end up with the renewed
  // token.
  EXPECT_EQ(f.refreshCalls(), 1u);
  EXPECT_EQ(first, renewed);
  EXPECT_EQ(second, renewed);
  EXPECT_EQ(f.authEngine->requests()[0].request.body, R"({"refresh_token":"r1"})");
  // No refresh token in the answer: the old one stays; the guest flag is kept.
  EXPECT_EQ(f.storage->stored(), (StoredTokens{renewed, "r1", true}));
  EXPECT_EQ(f.manager->state().value(), AuthState(AuthState::Guest{renewed}));
}

TEST(TokenManager, ARefreshRefusedWith401SignsOutAndReleasesTheLock) {
  AuthFixture f;
  f.storage->put(StoredTokens{jwtExpiringAt(kNow), "r1", false});
  f.authEngine->enqueue(
      FakeAnswer::json(401, R"({"success":false,"error":{"code":"INVALID_REFRESH_TOKEN","message":"ended"}})"));
  // The caller sees the server's own error, even though the manager has also signed out.
  try {
    f.loop.run(f.manager->getValidAccessToken());
    FAIL() << "no failure";
  } catch (const network::ApiException& e) {
    EXPECT_EQ(e.httpStatus(), 401);
    EXPECT_EQ(e.code(), "INVALID_REFRESH_TOKEN");
  }
  EXPECT_EQ(f.storage->stored(), std::nullopt);
  EXPECT_TRUE(f.manager->state().value().is<AuthState::LoggedOut>());
  // The lock is free again and nothing is stored.
  EXPECT_EQ(f.loop.run(f.manager->getValidAccessToken()), std::nullopt);
  // An expiring pair leads the call into a refresh again, which could not finish if the failed one
  // still held the lock.
  f.storage->put(StoredTokens{jwtExpiringAt(kNow), "r2", false});
  f.authEngine->enqueue(FakeAnswer::json(200, AuthFixture::pairEnvelope("next", "r3")));
  // "next" is no JWT, but it is handed out all the same, as a token without a readable expiry is
  // not due.
  EXPECT_EQ(f.loop.run(f.manager->getValidAccessToken()), "next");
}

TEST(TokenManager, OtherRefreshFailuresLeaveEverythingAsItWas) {
  AuthFixture f;
  const StoredTokens stored{jwtExpiringAt(kNow), "r1", false};
  f.storage->put(stored);
  // Publishes LoggedIn first, so that there is a state the failures could have changed.
  f.loop.run(f.manager->initialize());
  const FakeAnswer failures[] = {
      FakeAnswer::json(500, R"({"success":false,"error":{"code":"BOOM","message":"x"}})"),
      FakeAnswer::json(200, R"({"success":true,"data":{}})"),  // no access token
      FakeAnswer::fail(platform::http::ConnectFailedError("offline")),
  };
  // The order of the queue matters: the three calls below each use up one answer, and only the
  // last expects a transport error. The 200 without an access token fails as an ApiException too.
  for (const auto& failure : failures) f.authEngine->enqueue(failure);
  EXPECT_THROW(f.loop.run(f.manager->getValidAccessToken()), network::ApiException);
  EXPECT_THROW(f.loop.run(f.manager->getValidAccessToken()), network::ApiException);
  EXPECT_THROW(f.loop.run(f.manager->getValidAccessToken()), platform::http::ConnectFailedError);
  EXPECT_EQ(f.refreshCalls(), 3u);  // each call tried again; the POST itself is never retried
  EXPECT_EQ(f.storage->stored(), stored);
  EXPECT_EQ(f.manager->state().value(), AuthState(AuthState::LoggedIn{stored.accessToken}));
}

// Each case starts a refresh for the old account, then logs out or logs in before it is finished.
// Whatever arrives late for the old account must neither be stored nor be published.
TEST(TokenManager, ARefreshInFlightDuringLogoutOrANewLoginWritesNothingBack) {
  struct Case {
    bool newLogin;
    std::int64_t writeDelay;  // the refresh answer arrives at 1000 ms
    std::int64_t otherAt;
  };
  // At 500 ms the refresh still waits for its answer, due at 1000. With a write delay of 1000 the
  // answer's pair is being written from 1000 to 2000, so 1500 falls in the middle of that write.
  for (const Case& c : {Case{false, 0, 500}, Case{true, 0, 500}, Case{false, 1000, 1500}, Case{true, 1000, 1500}}) {
    SCOPED_TRACE(::testing::Message() << "login " << c.newLogin << ", during the write " << (c.writeDelay > 0));
    const bool newLogin = c.newLogin;
    AuthFixture f;
    f.storage->writeDelayMillis = c.writeDelay;
    f.storage->put(StoredTokens{jwtExpiringAt(kNow), "r1", false});
    auto slow = FakeAnswer::json(200, AuthFixture::pairEnvelope("old-account-token", "r-old"));
    slow.headDelayMillis = 1000;
    f.authEngine->enqueue(slow);
    // A value no case expects, so a result that was never assigned is not mistaken for "no token".
    std::optional<std::string> handedOut = "unset";
    auto refresh = platform::async::launch(f.loop.executor(), fetchInto(*f.manager, handedOut));
    f.loop.advanceBy(c.otherAt);
    // Makes sure the refresh had really begun; otherwise the case would test nothing.
    ASSERT_EQ(f.refreshCalls(), 1u);
    if (newLogin) {
      f.loop.run(f.manager->onLogin("someone-else", "r-new"));
    } else {
      f.loop.run(f.manager->onLogout());
    }
    // Lets the old refresh run to its end, so the checks below would see anything it wrote back
    // late.
    f.loop.advanceUntilIdle();
    ASSERT_TRUE(refresh.isCompleted());
    // The overtaken refresh is no error for its caller, who gets the new login's token, or nothing
    // after a logout.
    EXPECT_FALSE(refresh.failure());
    if (newLogin) {
      EXPECT_EQ(f.storage->stored(), (StoredTokens{"someone-else", "r-new", false}));
      EXPECT_EQ(f.manager->state().value(), AuthState(AuthState::LoggedIn{"someone-else"}));
      EXPECT_EQ(handedOut, "someone-else");
    } else {
      EXPECT_EQ(f.storage->stored(), std::nullopt);
      EXPECT_TRUE(f.manager->state().value().is<AuthState::LoggedOut>());
      EXPECT_EQ(handedOut, std::nullopt);
    }
  }
}

// A cleaner that notes its name before it fails, so the log shows which cleaners were started, not
// which succeeded. It keeps a reference to the log, which must outlive it.
class Cleaner final : public LocalDataCleaner {
 public:
  enum class Fail { No, Ordinary, Cancel };
  Cleaner(std::vector<std::string>& log, std::string name, Fail fail)
      : log_(log), name_(std::move(name)), fail_(fail) {}
  platform::async::Task<void> clearOnLogout() override {
    log_.push_back(name_);
    if (fail_ == Fail::Ordinary) throw std::runtime_error("disk full");
    if (fail_ == Fail::Cancel) throw platform::async::Cancelled();
    // Makes this a coroutine, so the exceptions above come out of the awaited task and not out of
    // the call itself.
    co_return;
  }

 private:
  std::vector<std::string>& log_;
  std::string name_;
  Fail fail_;
};

TEST(TokenManager, LogoutRunsEveryCleanerButStopsAtCancellation) {
  struct Case {
    std::vector<Cleaner::Fail> cleaners;
    std::vector<std::string> ran;
    bool loggedOut;
  };
  // An ordinary failure in c0 still lets c1 run and the logout complete. A cancellation in c0
  // stops there: c1 does not run and the logout throws. With no cleaners the logout simply
  // completes.
  const Case cases[] = {
      {{Cleaner::Fail::Ordinary, Cleaner::Fail::No}, {"c0", "c1"}, true},
      {{Cleaner::Fail::Cancel, Cleaner::Fail::No}, {"c0"}, false},
      {{}, {}, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> log;
    int asked = 0;
    // The list is made by a callback that refers to this round's locals, so the log and the
    // counter are declared before the fixture. Counting the calls shows that one logout asks for
    // the list once.
    AuthFixture f([&] {
      ++asked;
      std::vector<std::shared_ptr<LocalDataCleaner>> list;
      for (std::size_t i = 0; i < c.cleaners.size(); ++i) {
        list.push_back(std::make_shared<Cleaner>(log, "c" + std::to_string(i), c.cleaners[i]));
      }
      return list;
    });
    f.storage->put(StoredTokens{"a", "r", false});
    f.loop.run(f.manager->initialize());
    if (c.loggedOut) {
      f.loop.run(f.manager->onLogout());
      EXPECT_TRUE(f.manager->state().value().is<AuthState::LoggedOut>());
    } else {
      EXPECT_THROW(f.loop.run(f.manager->onLogout()), platform::async::Cancelled);
      // The state is still LoggedIn because the cancellation came before LoggedOut was published.
      EXPECT_TRUE(f.manager->state().value().is<AuthState::LoggedIn>());
    }
    EXPECT_EQ(log, c.ran);
    EXPECT_EQ(asked, 1);
    // Holds for the cancelled case too: the tokens are cleared before the first cleaner runs.
    EXPECT_EQ(f.storage->stored(), std::nullopt);
  }
  // A failed clear runs no cleaner and keeps the state.
  std::vector<std::string> log;
  AuthFixture f([&] {
    return std::vector<std::shared_ptr<LocalDataCleaner>>{std::make_shared<Cleaner>(log, "c", Cleaner::Fail::No)};
  });
  f.storage->put(StoredTokens{"a", "r", false});
  f.loop.run(f.manager->initialize());
  // Clearing the storage is the first step of a logout, so its failure holds back both later ones,
  // the cleaners and the new state.
  f.storage->failClear = true;
  EXPECT_THROW(f.loop.run(f.manager->onLogout()), std::runtime_error);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(f.manager->state().value().is<AuthState::LoggedIn>());
}

TEST(TokenManager, StopsACallFromAnotherThreadInAnAssertingBuild) {
  if (!platform::async::kChecksAffinity) GTEST_SKIP() << "the checks are compiled out of this build";
  // This style runs the test binary afresh for the death check instead of only forking, which
  // matters because the checked statement starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  AuthFixture f;
  auto elsewhere = [&] {
    // The other thread has a loop of its own, so the call is refused for running on the wrong one,
    // not for having none.
    platform::async::testing::VirtualTimeLoop other;
    other.run(f.manager->initialize());
  };
  // The statement runs in a child process; the thread is joined there so that the process lasts
  // until the check has stopped it.
  EXPECT_DEATH(std::thread(elsewhere).join(), "does not belong");
}

TEST(SignIn, HandsTheAnswersPairToTheTokenManager) {
  AuthFixture f;
  common::BuildEnvironment env;
  env.apiBaseUrl = "https://backend.test";
  class English final : public common::LocaleProvider {
   public:
    std::string languageTag() const override { return "en"; }
  };
  // Shares the fixture's engine, so sign-in answers come from the same queue and are logged with
  // the refreshes.
  network::AuthApi api(network::talvoraHttpClient(f.authEngine, env, std::make_shared<English>()));
  // An answer without a refresh token is accepted for a refresh, where the old one stays, but a
  // login has no earlier one to keep.
  f.authEngine->enqueue(FakeAnswer::json(200, AuthFixture::pairEnvelope("a1", std::nullopt)));
  try {
    f.loop.run(loginAndStore(api, *f.manager, "me@x.test", "pw"));
    FAIL() << "no failure";
  } catch (const MissingRefreshTokenError& e) {
    EXPECT_STREQ(e.what(), "The server did not return a refresh token");
  }
  // The missing token is noticed before the manager is told anything: nothing is stored and the
  // state is untouched.
  EXPECT_EQ(f.storage->stored(), std::nullopt);
  EXPECT_TRUE(f.manager->state().value().is<AuthState::Unknown>());

  f.authEngine->enqueue(FakeAnswer::json(200, AuthFixture::pairEnvelope("a2", "r2")));
  f.loop.run(registerAndStore(api, *f.manager, "me@x.test", "pw", "Me"));
  // Compares the whole body as text, so the field names and their order count as well as the
  // values.
  EXPECT_EQ(f.authEngine->requests().back().request.body,
            R"({"email":"me@x.test","password":"pw","display_name":"Me"})");
  EXPECT_EQ(f.storage->stored(), (StoredTokens{"a2", "r2", false}));
  EXPECT_EQ(f.manager->state().value(), AuthState(AuthState::LoggedIn{"a2"}));
}

}  // namespace
}  // namespace talvora::core::auth
