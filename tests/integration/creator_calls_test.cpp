// The creator calls over the authenticated client and real libcurl against the
// devserver's creator studio, on virtual time so the client's retry waits cost nothing:
// the fixtures read whole, every request carries the Bearer token, the story page's query
// arrives in order, scripted answers give the three failure translations and the retry
// counts, and a cancellation while the body arrives stays a cancellation.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/auth/auth.hpp"
#include "core/network/api_exception.hpp"
#include "core/network/auth_api.hpp"
#include "core/network/creator_api.hpp"
#include "core/network/talvora_http_client.hpp"
#include "platform/async/job.hpp"
#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/http/curl_engine.hpp"
#include "platform/keychain/in_memory_keychain.hpp"
#include "platform/keychain/keychain_store.hpp"
#include "tests/core/network/fixed_locale.hpp"
#include "tools/devserver/dev_server.hpp"

namespace talvora::integration {
namespace {

using namespace core;
namespace http = platform::http;
using network::ApiException;
using platform::async::Task;
using tools::devserver::DevChunk;
using tools::devserver::DevEnding;
using tools::devserver::DevReply;
using tools::devserver::DevServer;

// Calls `onFirstChunk` once the first piece of a body has been read: a hook for acting
// while an answer is still arriving.
class FirstChunkEngine final : public http::HttpEngine {
 public:
  explicit FirstChunkEngine(std::shared_ptr<http::HttpEngine> inner) : inner_(std::move(inner)) {}

  // Looked up when a chunk arrives, not when the request starts, so a test can set it late. Left
  // empty, it makes the engine a plain pass-through.
  std::function<void()> onFirstChunk;

  // The inner engine's response is returned as it came, except that its body is replaced by a
  // wrapper that watches the reads.
  Task<http::EngineResponse> execute(http::EngineRequest request) override {
    auto response = co_await inner_->execute(std::move(request));
    response.body = std::make_shared<Body>(std::move(response.body), this);
    co_return response;
  }

 private:
  // Keeps a plain pointer to the engine, which must therefore outlive each body it hands out. In
  // the fixture the engine is a member and outlives the test body.
  class Body final : public http::BodySource {
   public:
    Body(std::shared_ptr<http::BodySource> inner, FirstChunkEngine* engine)
        : inner_(std::move(inner)), engine_(engine) {}
    // The hook runs before the chunk is handed on, so the reader has not yet seen it when the hook
    // acts. The flag is set even if the first read finds the end, so an empty body never fires the
    // hook. The flag belongs to one body, so a retried request could fire the hook again.
    Task<std::optional<std::string>> next() override {
      auto chunk = co_await inner_->next();
      if (chunk && !seen_ && engine_->onFirstChunk) engine_->onFirstChunk();
      seen_ = true;
      co_return chunk;
    }
    void release() noexcept override { inner_->release(); }

   private:
    std::shared_ptr<http::BodySource> inner_;
    FirstChunkEngine* engine_;
    bool seen_ = false;
  };

  std::shared_ptr<http::HttpEngine> inner_;
};

// Drops the result so that a call can be started with launch as a Task<void>. An exception or a
// cancellation still passes through the await.
template <class T>
Task<void> discard(Task<T> call) {
  co_await std::move(call);
}

// Each test starts signed in: the manager holds a session, token is the access token its requests
// should carry, and no request is on record yet. The loop is shared by setup and test, and the
// calls run on it one after another unless a test launches a job.
class CreatorCallsOnTheDevserver : public ::testing::Test {
 protected:
  void SetUp() override {
    server.start();
    env.apiBaseUrl = server.baseUrl();
    // Registration goes through the client without a token manager, since the manager needs this
    // API before the authenticated client can exist.
    network::AuthApi authApi(network::talvoraHttpClient(engine, env, locale));
    auto storage = std::make_shared<auth::IosTokenStorage>(std::make_shared<platform::keychain::KeychainStore>(
        std::make_shared<platform::keychain::InMemoryKeychain>(), "org.example.app.auth"));
    manager = std::make_shared<auth::TokenManager>(authApi, storage, 300);
    const auto pair = loop.run(authApi.registerAccount({"studio@x.test", "pw", std::nullopt, std::nullopt}));
    token = pair.accessToken;
    // Registering only returns the tokens. The manager has to be given them before the
    // authenticated client can use them.
    loop.run(manager->onLogin(pair.accessToken, *pair.refreshToken));
    client = auth::authedHttpClient(engine, env, locale, manager);
    // Drops the registration request, so the counts and indexes in the tests start at their own
    // first call.
    server.clearCaptured();
  }

  // The failure of a call, which must be an ApiException.
  template <class T>
  ApiException failure(Task<T> call) {
    // Only an ApiException is caught, and it is returned as a copy. Another exception type escapes
    // and fails the test. If the call succeeds, the failure is recorded and a blank exception
    // returned, so the caller's comparisons fail without a crash.
    try {
      loop.run(std::move(call));
    } catch (const ApiException& e) {
      return e;
    }
    ADD_FAILURE() << "the call succeeded";
    return ApiException("", "", 0);
  }

  DevServer server;
  platform::async::testing::VirtualTimeLoop loop;
  std::shared_ptr<FirstChunkEngine> engine = std::make_shared<FirstChunkEngine>(std::make_shared<http::CurlEngine>());
  std::shared_ptr<network::testing::FixedLocale> locale = std::make_shared<network::testing::FixedLocale>("en");
  common::BuildEnvironment env;
  std::shared_ptr<auth::TokenManager> manager;
  std::shared_ptr<http::HttpClient> client;
  std::string token;
};

// The order of the calls is part of the test, since the list of targets at the end is compared
// with the captured requests by position. A call added or moved here needs the same change there.
TEST_F(CreatorCallsOnTheDevserver, TheStudioFixturesReadWholeAndEveryRequestCarriesTheBearer) {
  network::CreatorApi api(client);
  network::CreatorWorldsApi worldsApi(client);

  const auto dashboard = loop.run(network::dashboard(api));
  EXPECT_EQ(dashboard.stories.total, 8);
  EXPECT_EQ(dashboard.worlds.total, 3);
  EXPECT_EQ(dashboard.subscribers.total, 1000);
  EXPECT_EQ(dashboard.earnings.thisMonth, 412.37);

  const auto page = loop.run(network::stories(api, 50, 0));
  ASSERT_EQ(page.stories.size(), 8u);
  std::set<std::string> statuses;
  for (const auto& s : page.stories) statuses.insert(s.status);
  // Eight stories give seven different statuses, because the set folds the one that repeats.
  EXPECT_EQ(statuses,
            (std::set<std::string>{"", "archived", "draft", "in_review", "needs_changes", "paused", "published"}));
  // Stories 0, 1 and 3 cover the three outcomes: a card image, a cover image, and no art at all.
  // The expected addresses are built from the base URL because they contain the server's port.
  EXPECT_EQ(page.stories[0].cardArt(), server.baseUrl() + "/media/covers/creator-lantern-keep-card.png");
  EXPECT_EQ(page.stories[1].cardArt(), server.baseUrl() + "/media/covers/creator-salt-and-ash-cover.png");
  EXPECT_EQ(page.stories[3].cardArt(), std::nullopt);
  // Skipping 6 of 8 leaves indexes 6 and 7, so a limit of 3 returns two stories. A short last page
  // is a normal answer, not an error.
  const auto tail = loop.run(network::stories(api, 3, 6));
  ASSERT_EQ(tail.stories.size(), 2u);
  EXPECT_EQ(tail.stories[0].storyId, "quiet-valley");

  const auto stats = loop.run(network::subscriberStats(api));
  const auto list = loop.run(network::subscribers(api));
  EXPECT_EQ(stats.total, 1000);
  EXPECT_EQ(stats.active + stats.churned <= stats.total, true);
  ASSERT_EQ(list.subscribers.size(), 1000u);
  EXPECT_EQ(list.subscribers[49].userId, "");
  EXPECT_EQ(list.subscribers[0].id, "sub-0001");

  const auto pay = loop.run(network::compensation(api));
  EXPECT_EQ(pay.pendingStatements.statementCount, 3);
  ASSERT_EQ(pay.pendingStatements.statements.size(), 3u);
  // Both are optional and dereferenced below, so a missing one has to stop the test here.
  ASSERT_TRUE(pay.currentPeriod && pay.revenuePool);
  EXPECT_EQ(pay.currentPeriod->sharePercent, 12.5);
  // Five billion exceeds the 4294967295 that 32 bits can hold, so this fails if the field or its
  // parsing is narrowed.
  EXPECT_EQ(pay.revenuePool->creditsRedeemedCredits, 5000000000);
  ASSERT_EQ(pay.revenuePool->costStatuses.size(), 3u);
  // The statuses are pairs in a sequence, and reading the first by index also pins their order.
  EXPECT_EQ(pay.revenuePool->costStatuses[0].first, "storage");
  EXPECT_EQ(pay.nextPaymentDate, "2027-01-15");

  const auto worlds = loop.run(worldsApi.worlds());
  ASSERT_EQ(worlds.worlds.size(), 3u);
  EXPECT_EQ(worlds.worlds[0].facts.size(), 3u);
  EXPECT_EQ(worlds.worlds[1].worldId, "");
  EXPECT_EQ(worlds.worlds[1].status, "active");
  EXPECT_EQ(worlds.worlds[0].contentRating.tier, model::CreatorWorldRatingTier::TEEN);

  const std::vector<std::string> targets = {"/api/v1/creator/dashboard",
                                            "/api/v1/creator/stories?limit=50&skip=0",
                                            "/api/v1/creator/stories?limit=3&skip=6",
                                            "/api/v1/creator/subscribers/stats",
                                            "/api/v1/creator/subscribers",
                                            "/api/v1/creator/compensation",
                                            "/api/v1/creator/worlds"};
  const auto seen = server.captured();
  // Fatal, because the loop indexes both lists. The equal count also shows that no call was
  // repeated and no token refresh slipped in between.
  ASSERT_EQ(seen.size(), targets.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].method, "GET");
    EXPECT_EQ(seen[i].target, targets[i]);
    EXPECT_TRUE(seen[i].body.empty());
    // The token from the registration is compared whole, so a silent refresh halfway through would
    // show up here.
    EXPECT_EQ(seen[i].header("Authorization"), "Bearer " + token) << targets[i];
    EXPECT_EQ(seen[i].header("Accept-Language"), "en");
    EXPECT_EQ(seen[i].header("Content-Type"), "application/json");
  }
}

// The limit may run from 1 to 100 and the skip may not be negative. The test tries the values just
// outside, 0 and 101, and then the two limits themselves.
TEST_F(CreatorCallsOnTheDevserver, ArgumentChecksSendNothing) {
  network::CreatorApi api(client);
  EXPECT_THROW(loop.run(network::stories(api, 0, -1)), std::invalid_argument);
  EXPECT_THROW(loop.run(network::stories(api, 101, 0)), std::invalid_argument);
  EXPECT_THROW(loop.run(network::stories(api, 50, -1)), std::invalid_argument);
  // Nothing was captured, so the check comes before the request and not from a refusal by the
  // server.
  EXPECT_TRUE(server.captured().empty());
  EXPECT_EQ(loop.run(network::stories(api, 100, 0)).stories.size(), 8u);
  EXPECT_EQ(loop.run(network::stories(api, 1, 0)).stories.size(), 1u);
  EXPECT_EQ(server.captured().size(), 2u);
}

// A scripted reply is used for one request and then gone, after which the fixture answers again.
// The length of a script thus decides whether a retrying call ends in failure or in success.
TEST_F(CreatorCallsOnTheDevserver, ScriptedAnswersTranslateAndRetryAsTheClientDoes) {
  network::CreatorApi api(client);
  network::CreatorWorldsApi worldsApi(client);
  const std::string dashboardPath = "/api/v1/creator/dashboard";
  const auto html = DevReply::text(502, "text/html", "<html><body>Bad gateway</body></html>");

  // The client tries a 5xx three times, so three replies are needed. With two, the third attempt
  // would reach the fixture and the call would succeed.
  server.routes().script("GET", dashboardPath, {html, html, html});
  auto e = failure(network::dashboard(api));
  EXPECT_EQ(e.code(), "NETWORK");
  EXPECT_EQ(std::string(e.what()), "Unexpected non-JSON response (HTTP 502)");
  EXPECT_EQ(e.httpStatus(), 502);
  // The page has no error object to take a retry hint from, so the field stays unset instead of
  // false.
  EXPECT_EQ(e.retry(), std::nullopt);
  EXPECT_EQ(server.capturedCount("GET", dashboardPath), 3u);
  server.clearCaptured();

  // Valid JSON that reports failure without naming an error: the code falls back to UNKNOWN with
  // an empty message, and only the HTTP status tells more. It is still retried like the page
  // above.
  const auto unknown = DevReply::json(500, R"({"success":false})");
  server.routes().script("GET", "/api/v1/creator/subscribers", {unknown, unknown, unknown});
  e = failure(network::subscribers(api));
  EXPECT_EQ(e.code(), "UNKNOWN");
  EXPECT_EQ(std::string(e.what()), "");
  EXPECT_EQ(e.httpStatus(), 500);
  EXPECT_EQ(server.capturedCount("GET", "/api/v1/creator/subscribers"), 3u);
  server.clearCaptured();

  // A 5xx then a good answer: the good one is what the caller sees.
  server.routes().script("GET", "/api/v1/creator/subscribers/stats", {DevReply::json(503, R"({"success":false})")});
  EXPECT_EQ(loop.run(network::subscriberStats(api)).total, 1000);
  // One request for the scripted 503 and one for the fixture.
  EXPECT_EQ(server.capturedCount("GET", "/api/v1/creator/subscribers/stats"), 2u);
  server.clearCaptured();

  server.routes().script(
      "GET", "/api/v1/creator/compensation",
      {DevReply::json(429, R"({"success":false,"error":{"code":"RATE_LIMITED","message":"Slow down","retry":true}})")});
  // The server's own code, message and retry flag reach the caller unchanged. The flag is only
  // reported: despite retry being true, the count below is one request.
  e = failure(network::compensation(api));
  EXPECT_EQ(e.code(), "RATE_LIMITED");
  EXPECT_EQ(std::string(e.what()), "Slow down");
  EXPECT_EQ(e.httpStatus(), 429);
  EXPECT_EQ(e.retry(), true);
  EXPECT_EQ(server.capturedCount("GET", "/api/v1/creator/compensation"), 1u);

  // This is readable JSON, but it lacks the success field and is handled like a non-JSON answer.
  // With a single scripted reply, a retry would have met the fixture and succeeded, so the failure
  // also shows that a 200 is not retried.
  server.routes().script("GET", dashboardPath, {DevReply::json(200, R"({"data":{}})")});
  e = failure(network::dashboard(api));
  EXPECT_EQ(e.code(), "NETWORK");
  EXPECT_EQ(std::string(e.what()), "Unexpected non-JSON response (HTTP 200)");

  // Here success is present, so the answer is accepted and the failure comes later, when an array
  // is found where the dashboard needs an object. The message goes on with the decoder's detail,
  // hence the comparison of its start only.
  server.routes().script("GET", dashboardPath, {DevReply::json(200, R"({"success":true,"data":[]})")});
  e = failure(network::dashboard(api));
  EXPECT_EQ(e.code(), "RESPONSE_DECODE");
  EXPECT_EQ(e.httpStatus(), 200);
  EXPECT_TRUE(std::string(e.what()).starts_with("Unexpected response shape (HTTP 200): ")) << e.what();

  // One world that breaks a rule fails the whole list with the rule's message.
  server.routes().script(
      "GET", "/api/v1/creator/worlds",
      {DevReply::text(
          200, "application/json; charset=utf-8",
          R"({"success":true,"data":{"worlds":[{"encounter_policy":{"schema_version":1,"scope":"world","enabled":true,)"
          R"("allow_host":false,"allow_guest":false,"intensity":"balanced","canon_precedence":"host_story"},)"
          R"("content_rating":{"tier":"teen","allowed_themes":[],"disallowed_themes":[]},"blocked_topics":["war","gore"],)"
          R"("safety_profile":{"violence_level":0,"sexual_content_level":0,"language_level":0,"psychological_intensity":0}}]}})")});
  // The topics are war and gore: no duplicate, but gore sorts before war, so the order breaks the
  // rule. The charset after the media type does not stop the body from being read as JSON.
  e = failure(worldsApi.worlds());
  EXPECT_EQ(e.code(), "RESPONSE_DECODE");
  EXPECT_EQ(std::string(e.what()),
            "Unexpected response shape (HTTP 200): world blocked topics must be unique and sorted");

  // Once the scripts are used up the fixtures answer again.
  EXPECT_EQ(loop.run(worldsApi.worlds()).worlds.size(), 3u);
}

TEST_F(CreatorCallsOnTheDevserver, WithoutASignInTheStudioRefuses) {
  // Signing out may itself send a request, so the record is cleared after it and not before.
  loop.run(manager->onLogout());
  server.clearCaptured();
  network::CreatorApi api(client);
  const auto e = failure(network::dashboard(api));
  EXPECT_EQ(e.code(), "UNAUTHORIZED");
  EXPECT_EQ(e.httpStatus(), 401);
  // The call still goes out and the server is the one to refuse it. A single request shows that
  // the 401 led to no retry.
  ASSERT_EQ(server.captured().size(), 1u);
  EXPECT_EQ(server.captured()[0].header("Authorization"), std::nullopt);
}

TEST_F(CreatorCallsOnTheDevserver, ACancellationWhileTheBodyArrivesStaysACancellation) {
  DevReply slow = DevReply::json(200, "");
  // The text breaks off inside a key, so it could never decode. The stalled ending supplies
  // nothing more, which leaves the cancellation to end the call.
  slow.chunks = {DevChunk{0, R"({"success":true,"data":{"wor)"}};
  slow.ending = DevEnding::Stall;
  server.routes().script("GET", "/api/v1/creator/worlds", {slow});
  network::CreatorWorldsApi api(client);
  platform::async::Job job = platform::async::launch(loop.executor(), discard(api.worlds()));
  // The hook refers to the job, so it can be set only after launch, but it must be in place before
  // the loop runs and reads the first chunk.
  engine->onFirstChunk = [&job] { job.cancel(); };
  loop.runCurrent();
  EXPECT_TRUE(job.isCancelled());
  // No failure is recorded, so the cancellation was not turned into an ApiException on its way up.
  EXPECT_EQ(job.failure(), nullptr);
  // A cancelled call is not tried again.
  EXPECT_EQ(server.capturedCount("GET", "/api/v1/creator/worlds"), 1u);
}

}  // namespace
}  // namespace talvora::integration
