// Every operation of the app session over the composition root's real clients against the
// devserver, on a temporary "talvora.db": what goes on the wire, the login state, and what
// sign-out leaves on the device.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>

#include "core/network/api_exception.hpp"
#include "platform/keychain/keychain_store.hpp"
#include "tests/core/database/database_fixture.hpp"
#include "tests/mobile/shared-ios/app/app_graph_fixture.hpp"

namespace talvora::shared::ios {
namespace {

using core::auth::AuthState;
using platform::async::Task;
using tools::devserver::DevRequest;

template <class T>
Task<void> discard(Task<T> call) {
  co_await std::move(call);
}

struct Expected {
  std::string method;
  std::string target;
  std::optional<std::string> body;  // none: not compared
};

struct Line {
  std::string name;
  std::function<Task<void>()> call;
  std::vector<Expected> requests;
  bool authed = true;
};

class AppSessionCalls : public ::testing::Test, public testing::AppGraphFixture {
 protected:
  void SetUp() override {
    AppStart start = this->start();
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<TalvoraAppGraph>>(start));
    graph = std::move(std::get<std::unique_ptr<TalvoraAppGraph>>(start));
  }
  AppSession& session() { return graph->session(); }

  std::string signIn(const std::string& email = "reader@x.test") {
    run(session().registerAccount("Reader", email, "a long password"));
    const auto state = session().state().value();
    EXPECT_TRUE(state.is<AuthState::LoggedIn>());
    server.clearCaptured();
    return state.is<AuthState::LoggedIn>() ? std::get<AuthState::LoggedIn>(state).accessToken : "";
  }

  std::int64_t count(const std::string& table) {
    talvora::testing::RawDatabase raw(databaseFile());
    return std::stoll(raw.rows("SELECT count(*) FROM " + table).at(0));
  }

  std::unique_ptr<TalvoraAppGraph> graph;
};

TEST_F(AppSessionCalls, EveryOperationSendsItsRequests) {
  const std::string email = "reader@x.test";
  signIn(email);
  const auto started = run(session().startStory(UiStory{.id = "harbour-lights", .title = "Harbour Lights"}));
  server.clearCaptured();
  const std::string s = "/api/v1/sessions/" + started.sessionId;

  const std::vector<Line> lines = {
      {"login",
       [&] { return session().login(email, "a long password"); },
       {{"POST", "/api/v1/auth/login", R"({"email":"reader@x.test","password":"a long password"})"}},
       false},
      {"register",
       [&] { return session().registerAccount("Second", "second@x.test", "another password"); },
       {{"POST", "/api/v1/auth/register",
         R"({"email":"second@x.test","password":"another password","display_name":"Second"})"}},
       false},
      {"legalDocument",
       [&] { return discard(session().legalDocument("terms")); },
       {{"GET", "/api/v1/legal/terms", ""}},
       false},
      {"requestPasswordReset",
       [&] { return session().requestPasswordReset(email); },
       {{"POST", "/api/v1/auth/forgot-password", R"({"email":"reader@x.test"})"}},
       false},
      {"resetPassword",
       [&] { return session().resetPassword("no-such-token-but-sent", "new password"); },
       {{"POST", "/api/v1/auth/reset-password", R"({"token":"no-such-token-but-sent","password":"new password"})"}},
       false},
      {"discover feed",
       [&] { return discard(session().discover(" \t")); },
       {{"GET", "/api/v1/discovery/feed?limit=20&skip=0", ""}}},
      {"discover search",
       [&] { return discard(session().discover("  night train ")); },
       {{"GET", "/api/v1/discovery/search?q=night%20train&limit=20&skip=0", ""}}},
      {"library",
       [&] { return discard(session().library()); },
       {{"GET", "/api/v1/saved-stories/details?page=1&per_page=20", ""}}},
      {"sessions", [&] { return discard(session().sessions()); }, {{"GET", "/api/v1/sessions/enriched?limit=100", ""}}},
      {"startStory",
       [&] { return discard(session().startStory(UiStory{.id = "glass-orchard", .title = "G"})); },
       {{"POST", "/api/v1/stories/glass-orchard/sessions", R"({"story_id":"glass-orchard"})"}}},
      {"openSession paused",
       [&] {
         return discard(session().openSession(
             UiSession{.id = started.sessionId, .title = "Harbour Lights", .status = "paused", .started = true}));
       },
       {{"POST", s + "/resume", ""}}},
      {"openSession Paused",
       [&] {
         return discard(session().openSession(
             UiSession{.id = started.sessionId, .title = "Harbour Lights", .status = "Paused", .started = true}));
       },
       {}},
      {"narrationPreferences",
       [&] { return discard(session().narrationPreferences()); },
       {{"GET", "/api/v1/me/preferences/cinematic", ""}}},
      {"saveNarrationPreferences",
       [&] { return session().saveNarrationPreferences(feature::session::NarrationPreferences{}); },
       {{"PUT", "/api/v1/me/preferences/cinematic", std::nullopt}}},
      {"profile", [&] { return discard(session().profile()); }, {{"GET", "/api/v1/me/profile", ""}}},
      {"creatorHome",
       [&] { return discard(session().creatorHome()); },
       {{"GET", "/api/v1/creator/dashboard", ""}, {"GET", "/api/v1/creator/stories?limit=50&skip=0", ""}}},
      {"creatorStories",
       [&] { return discard(session().creatorStories()); },
       {{"GET", "/api/v1/creator/stories?limit=50&skip=0", ""}}},
      {"creatorWorlds", [&] { return discard(session().creatorWorlds()); }, {{"GET", "/api/v1/creator/worlds", ""}}},
      {"creatorAudience",
       [&] { return discard(session().creatorAudience()); },
       {{"GET", "/api/v1/creator/subscribers/stats", ""}, {"GET", "/api/v1/creator/subscribers", ""}}},
      {"creatorEarnings",
       [&] { return discard(session().creatorEarnings()); },
       {{"GET", "/api/v1/creator/compensation", ""}}},
      {"submitProductReport",
       [&] {
         return discard(session().submitProductReport(
             "c-1", "bug", "Stuck", " d ", "", "", "reader", "player",
             core::network::ProductReportScreenshot{"image/jpeg", "/9j/", "screenshot.jpg"}));
       },
       {{"POST", "/api/v1/product-reports",
         R"({"client_submission_id":"c-1","report_type":"bug","summary":"Stuck","description":" d ","steps":"",)"
         R"("expected":"","product_mode":"reader","platform":"ios","context":{"screen":"player","environment":")" +
             server.baseUrl() +
             R"("},"screenshot":{"mime_type":"image/jpeg","data_base64":"/9j/","filename":"screenshot.jpg"}})"}}},
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line.name);
    try {
      run(line.call());
    } catch (const core::network::ApiException& e) {
      EXPECT_EQ(line.name, "resetPassword") << e.what();  // the only call refused here
    }
    const auto seen = server.captured();
    server.clearCaptured();
    ASSERT_EQ(seen.size(), line.requests.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].method, line.requests[i].method);
      EXPECT_EQ(seen[i].target, line.requests[i].target);
      if (line.requests[i].body) {
        EXPECT_EQ(seen[i].body, *line.requests[i].body);
      }
      EXPECT_EQ(seen[i].header("Content-Type"), "application/json");
      EXPECT_EQ(seen[i].header("Accept-Language"), "en");
      EXPECT_EQ(seen[i].header("Authorization").has_value(), line.authed);
      if (line.authed) {
        const auto state = session().state().value();
        ASSERT_TRUE(state.is<AuthState::LoggedIn>());
        EXPECT_EQ(seen[i].bearerToken(), std::get<AuthState::LoggedIn>(state).accessToken);
      }
    }
  }
}

TEST_F(AppSessionCalls, AnIdTravelsAsOneSegment) {
  signIn();
  for (const std::string id : {"a/b?c=d#e", "..", "sess harbour"}) {
    SCOPED_TRACE(id);
    EXPECT_THROW(run(session().startStory(UiStory{.id = id, .title = "T"})), core::network::ApiException);
    EXPECT_THROW(run(session().openSession(UiSession{.id = id, .title = "T", .status = "paused", .started = false})),
                 core::network::ApiException);
    const auto seen = server.captured();
    server.clearCaptured();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].pathParams.at("storyId"), id);
    EXPECT_EQ(seen[0].query, "");
    EXPECT_EQ(seen[1].pathParams.at("id"), id);
    EXPECT_EQ(seen[1].query, "");
  }
}

TEST_F(AppSessionCalls, TheDataArrivesAsUiModels) {
  signIn();
  const auto feed = run(session().discover(""));
  ASSERT_FALSE(feed.empty());
  std::set<std::string> ids;
  for (const auto& story : feed) EXPECT_TRUE(ids.insert(story.id).second) << story.id;

  const auto route = run(session().startStory(feed.front()));
  EXPECT_EQ(route.title, feed.front().title);
  EXPECT_FALSE(route.sessionId.empty());
  const auto rows = run(session().sessions());
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().id, route.sessionId);
  EXPECT_EQ(run(session().openSession(rows.front())).sessionId, route.sessionId);

  const auto fields = run(session().profile());
  ASSERT_FALSE(fields.empty());
  for (const auto& field : fields) EXPECT_EQ(field.section, std::nullopt);
  EXPECT_FALSE(
      run(session().submitProductReport("c-2", "idea", "More", "", "", "", "reader", "home", std::nullopt)).empty());
  const auto home = run(session().creatorHome());
  EXPECT_EQ(home.stories, run(session().creatorStories()));
  const auto earnings = run(session().creatorEarnings());
  EXPECT_EQ(earnings.estimated.rfind("USD ", 0), 0u);
}

TEST_F(AppSessionCalls, TheStateIsTheTokenManagersOwnHolder) {
  const auto state = session().state();  // taken once, before anything happened
  EXPECT_TRUE(state.value().is<AuthState::Unknown>());
  run(session().initialize());
  EXPECT_TRUE(state.value().is<AuthState::LoggedOut>());

  // A stored pair whose access token expires within the refresh margin and whose refresh
  // token the backend refuses: the token manager signs out by itself inside an ordinary
  // call, and the facade's state shows it.
  run(session().registerAccount("R", "r@x.test", "a long password"));
  const auto user = server.auth().userOfAccessToken(std::get<AuthState::LoggedIn>(state.value()).accessToken);
  ASSERT_TRUE(user);
  platform::keychain::KeychainStore items(keychain, "com.talvora.creator.auth");
  items.putString("access_token", server.auth().issueAccessToken(user->userId, server.auth().now() + 10));
  server.auth().revokeRefreshTokens();
  run(session().initialize());
  ASSERT_TRUE(state.value().is<AuthState::LoggedIn>());
  server.clearCaptured();
  EXPECT_THROW(run(session().library()), core::network::ApiException);
  EXPECT_TRUE(state.value().is<AuthState::LoggedOut>());
  EXPECT_EQ(server.capturedCount("POST", "/api/v1/auth/refresh"), 1u);
  EXPECT_EQ(server.capturedCount("GET", "/api/v1/saved-stories/details"), 0u);
}

TEST_F(AppSessionCalls, EachPlayerControllerIsNewAndAsksForTheVoiceTokenOnEveryUse) {
  const std::string token = signIn();
  auto first = session().playerController("sess-1");
  auto second = session().playerController("sess-1");
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(first->sessionId(), "sess-1");
  EXPECT_EQ(first->publicMediaApiBaseUrl(), server.baseUrl());
  EXPECT_TRUE(server.captured().empty());
  EXPECT_EQ(run(first->currentVoiceAuthorization()), "Bearer " + token);
  run(session().logout());
  EXPECT_EQ(run(first->currentVoiceAuthorization()), std::nullopt);
}

TEST_F(AppSessionCalls, SigningOutLeavesNoOutboxOrTranscriptRows) {
  signIn();
  {
    core::database::testing::OpenDatabase other(dir.path());
    core::database::testing::addOutboxRow(other.db, "req-1", "sess-1", 1);
    core::database::testing::addOutboxRow(other.db, "req-2", "sess-2", 2);
    core::database::testing::addTranscriptRow(other.db, "sess-1", "m1", 0, 1);
    core::database::testing::addTranscriptRow(other.db, "sess-3", "m2", 0, 1);
  }
  EXPECT_EQ(count("turn_outbox"), 2);
  EXPECT_EQ(count("transcript_message"), 2);
  run(session().logout());
  EXPECT_TRUE(session().state().value().is<AuthState::LoggedOut>());
  EXPECT_EQ(count("turn_outbox"), 0);
  EXPECT_EQ(count("transcript_message"), 0);
  EXPECT_FALSE(keychain->find({"com.talvora.creator.auth", "access_token"}));
}

TEST_F(AppSessionCalls, TheLanguageTagIsAskedAnewForEveryRequest) {
  signIn();
  languages = {"de-AT"};
  run(session().library());
  languages = {"zh_TW"};
  run(session().library());
  const auto seen = server.captured();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("Accept-Language"), "de");
  EXPECT_EQ(seen[1].header("Accept-Language"), "zh-Hans");
}

TEST_F(AppSessionCalls, AnAnswerWithoutARefreshTokenStoresNothing) {
  run(session().initialize());
  server.routes().script(
      "POST", "/api/v1/auth/login",
      {tools::devserver::DevReply::json(200, R"({"success":true,"data":{"access_token":"a","refresh_token":null}})")});
  try {
    run(session().login("x@x.test", "pw"));
    ADD_FAILURE() << "the login succeeded";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "The server did not return a refresh token");
  }
  EXPECT_TRUE(session().state().value().is<AuthState::LoggedOut>());
  server.routes().script(
      "POST", "/api/v1/auth/login",
      {tools::devserver::DevReply::json(200, R"({"success":true,"data":{"access_token":"a","refresh_token":""}})")});
  run(session().login("x@x.test", "pw"));
  EXPECT_EQ(session().state().value(), AuthState(AuthState::LoggedIn{"a"}));
}

TEST_F(AppSessionCalls, APasswordResetRequestSucceedsOnAnErrorAnswer) {
  server.routes().script("POST", "/api/v1/auth/forgot-password",
                         {tools::devserver::DevReply::json(500, R"({"success":false})")});
  EXPECT_NO_THROW(run(session().requestPasswordReset("x@x.test")));
}

TEST_F(AppSessionCalls, RegistrationCarriesNoGuestToken) {
  platform::keychain::KeychainStore items(keychain, "com.talvora.creator.auth");
  items.putString("access_token", "guest-access");
  items.putString("refresh_token", "guest-refresh");
  items.putBool("is_guest", true);
  run(session().initialize());
  ASSERT_TRUE(session().state().value().is<AuthState::Guest>());
  run(session().registerAccount("G", "g@x.test", "a long password"));
  const auto seen = server.captured();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].header("Authorization"));
  EXPECT_TRUE(session().state().value().is<AuthState::LoggedIn>());
}

}  // namespace
}  // namespace talvora::shared::ios
