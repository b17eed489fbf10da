// The creator calls over the real client and a scripted engine on virtual time: what each
// sends, the argument checks that send nothing, the three failure translations, the
// retries of the client, and cancellation while the body is read.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/network/api_exception.hpp"
#include "core/network/creator_api.hpp"
#include "platform/async/job.hpp"
#include "tests/core/network/api_harness.hpp"

namespace talvora::core::network {
namespace {

namespace http = platform::http;
using platform::async::Task;
using testing::ApiHarness;

// Turns a task of any result type into a Task<void> so that the endpoint table can hold them
// together; failures still reach whoever runs it.
template <class T>
Task<void> discard(Task<T> call) {
  co_await std::move(call);
}

// Both objects use the client of one harness, so its request count covers calls made through
// either.
struct Apis {
  CreatorApi creator;
  CreatorWorldsApi worlds;
  explicit Apis(const std::shared_ptr<http::HttpClient>& c) : creator(c), worlds(c) {}
};

using Call = std::function<Task<void>(const Apis&)>;

// One call and the exact address it must ask for. Two tests walk this table, one for the request
// and one for the retries, so a new entry is covered by both.
struct Endpoint {
  std::string name;
  Call call;
  std::string url;
};

// The story page appears with limits 1 and 100, the two ends of the accepted range, so a check
// that wrongly excluded an end would fail here. The test below picks its reply by entry name: a
// call that needs a stories list must have a name that starts with "stories".
std::vector<Endpoint> endpoints() {
  return {
      {"dashboard", [](auto& a) { return discard(dashboard(a.creator)); }, "https://api.test/api/v1/creator/dashboard"},
      {"stories", [](auto& a) { return discard(stories(a.creator, 50, 0)); },
       "https://api.test/api/v1/creator/stories?limit=50&skip=0"},
      {"stories 1", [](auto& a) { return discard(stories(a.creator, 1, 7)); },
       "https://api.test/api/v1/creator/stories?limit=1&skip=7"},
      {"stories 100", [](auto& a) { return discard(stories(a.creator, 100, 0)); },
       "https://api.test/api/v1/creator/stories?limit=100&skip=0"},
      {"subscriberStats", [](auto& a) { return discard(subscriberStats(a.creator)); },
       "https://api.test/api/v1/creator/subscribers/stats"},
      {"subscribers", [](auto& a) { return discard(subscribers(a.creator)); },
       "https://api.test/api/v1/creator/subscribers"},
      {"compensation", [](auto& a) { return discard(compensation(a.creator)); },
       "https://api.test/api/v1/creator/compensation"},
      {"worlds", [](auto& a) { return discard(a.worlds.worlds()); }, "https://api.test/api/v1/creator/worlds"},
  };
}

// The reply must decode, or the run would throw before the request could be compared.
TEST(CreatorCalls, EachSendsOneBodilessGetToItsPath) {
  for (const auto& e : endpoints()) {
    ApiHarness h;
    Apis apis(h.client);
    // The story page and the worlds need their list; every other record reads {}.
    h.answerData(e.name.starts_with("stories") ? R"({"stories":[]})" : e.name == "worlds" ? R"({"worlds":[]})" : "{}");
    h.loop.run(e.call(apis));
    ASSERT_EQ(h.count(), 1u) << e.name;
    EXPECT_EQ(h.last().method, http::HttpMethod::Get) << e.name;
    EXPECT_EQ(h.last().url, e.url) << e.name;
    EXPECT_TRUE(h.last().body.empty()) << e.name;
  }
}

// The limit must lie in 1 to 100 and the skip must be 0 or more. A bad argument is reported as
// std::invalid_argument and not as ApiException, which stands for a failed answer.
TEST(CreatorCalls, StoryPageArgumentsAreCheckedBeforeAnythingIsSent) {
  struct ArgCase {
    std::int32_t limit;
    std::int32_t skip;
    std::string message;
  };
  // The pair {0, -1} breaks both rules and expects the limit message, which fixes the order of the
  // checks: limit first, then skip.
  const std::vector<ArgCase> cases = {
      {0, 0, "story page limit must be between 1 and 100"},  {101, 0, "story page limit must be between 1 and 100"},
      {-5, 0, "story page limit must be between 1 and 100"}, {0, -1, "story page limit must be between 1 and 100"},
      {50, -1, "story page skip must not be negative"},
  };
  for (const auto& c : cases) {
    ApiHarness h;
    CreatorApi api(h.client);
    // A valid page is ready, so a call that slipped past the checks would succeed and reach the
    // ADD_FAILURE below instead of failing for some other reason.
    h.answerData(R"({"stories":[]})");
    try {
      h.loop.run(stories(api, c.limit, c.skip));
      ADD_FAILURE() << c.limit << "/" << c.skip << " was sent";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(h.count(), 0u) << c.limit << "/" << c.skip;
  }
}

// What the server answers and the exception it must become. An empty retry means that the answer
// gave no hint, which is not the same as a hint of false.
struct Translation {
  std::string name;
  std::int32_t status;
  std::string contentType;
  std::string body;
  std::string code;
  std::string message;
  std::optional<bool> retry;
};

TEST(CreatorCalls, FailuresTranslateToTheirCodesAndMessages) {
  // Three outcomes are told apart. A body that is no envelope gives NETWORK, a good envelope whose
  // data does not fit the record gives RESPONSE_DECODE with the path of the misfit, and success
  // false gives the server's own code, or UNKNOWN with an empty message when there is none. For
  // the total of 1.5 the path is $.stories.total, counted from data and not from the envelope.
  const std::vector<Translation> cases = {
      {"html 502", 502, "text/html", "<html>Bad gateway</html>", "NETWORK", "Unexpected non-JSON response (HTTP 502)"},
      {"no success", 200, "application/json", R"({"data":{}})", "NETWORK", "Unexpected non-JSON response (HTTP 200)"},
      {"empty body", 200, "application/json", "", "NETWORK", "Unexpected non-JSON response (HTTP 200)"},
      {"data is an array", 200, "application/json", R"({"success":true,"data":[]})", "RESPONSE_DECODE",
       "Unexpected response shape (HTTP 200): Expected an object but found an array at $"},
      {"bad count", 200, "application/json; charset=utf-8", R"({"success":true,"data":{"stories":{"total":1.5}}})",
       "RESPONSE_DECODE",
       "Unexpected response shape (HTTP 200): Expected a 32-bit integer but found a number with a fraction or "
       "exponent at $.stories.total"},
      {"failure without error", 500, "application/json", R"({"success":false})", "UNKNOWN", ""},
      {"failure with error", 429, "application/json",
       R"({"success":false,"error":{"code":"RATE_LIMITED","message":"Slow down","retry":true},"data":{"x":1}})",
       "RATE_LIMITED", "Slow down", true},
      // The status decides nothing: a failure envelope under 200 is a failure.
      {"failure under 200", 200, "application/json", R"({"success":false,"error":null})", "UNKNOWN", ""},
  };
  for (const auto& c : cases) {
    ApiHarness h;
    CreatorApi api(h.client);
    // The answer stays in place for repeated attempts, so the 500 and 502 cases still end with the
    // same failure after the client has retried.
    h.answer(c.body, c.status, c.contentType);
    try {
      h.loop.run(dashboard(api));
      ADD_FAILURE() << c.name << " decoded";
    } catch (const ApiException& e) {
      EXPECT_EQ(e.code(), c.code) << c.name;
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
      EXPECT_EQ(e.httpStatus(), c.status) << c.name;
      EXPECT_EQ(e.retry(), c.retry) << c.name;
    }
  }
}

// The dashboard and the compensation fall back to defaults, but the worlds record requires its
// list. For it an empty object is a decode failure, not an empty list of worlds.
TEST(CreatorCalls, MissingOrNullDataReadsAsAnEmptyObject) {
  ApiHarness h;
  Apis apis(h.client);
  for (const char* body : {R"({"success":true})", R"({"success":true,"data":null})"}) {
    h.answer(body);
    EXPECT_EQ(h.loop.run(dashboard(apis.creator)), model::CreatorDashboardDto{});
    EXPECT_EQ(h.loop.run(compensation(apis.creator)), model::CompensationDto{});
    try {
      h.loop.run(apis.worlds.worlds());
      ADD_FAILURE() << "worlds decoded from " << body;
    } catch (const ApiException& e) {
      EXPECT_EQ(e.code(), "RESPONSE_DECODE");
      EXPECT_EQ(std::string(e.what()), "Unexpected response shape (HTTP 200): Missing required key 'worlds' at $");
    }
  }
}

// A 5xx answer is retried up to three attempts in all, then the last failure is thrown. A 429 is
// final at once.
TEST(CreatorCalls, GetsAreTriedThreeTimesOn5xxAndOnceOn429) {
  for (const auto& e : endpoints()) {
    ApiHarness h;
    Apis apis(h.client);
    h.answer(R"({"success":false})", 503);
    EXPECT_THROW(h.loop.run(e.call(apis)), ApiException) << e.name;
    EXPECT_EQ(h.count(), 3u) << e.name;
  }
  ApiHarness h;
  Apis apis(h.client);
  // The retry hint in the error does not make the client send again; the count of 1 below shows
  // that it is only passed on.
  h.answer(R"({"success":false,"error":{"code":"RATE_LIMITED","retry":true}})", 429);
  EXPECT_THROW(h.loop.run(subscribers(apis.creator)), ApiException);
  EXPECT_EQ(h.count(), 1u);
  // A later attempt's answer is the one that counts.
  ApiHarness recovering;
  CreatorApi api(recovering.client);
  // Queued answers are used up in order: the first attempt gets the 500 and the second gets the
  // 200 with total 1000, so two requests are counted.
  recovering.fake->enqueue(http::testing::FakeAnswer::json(500, R"({"success":false})"));
  recovering.fake->enqueue(http::testing::FakeAnswer::json(200, R"({"success":true,"data":{"total":1000}})"));
  EXPECT_EQ(recovering.loop.run(subscriberStats(api)).total, 1000);
  EXPECT_EQ(recovering.count(), 2u);
}

// A cancelled read must not turn into an ApiException, and it must not be taken for a failed
// attempt and sent again.
TEST(CreatorCalls, CancellationWhileTheBodyArrivesStaysACancellation) {
  ApiHarness h;
  CreatorWorldsApi api(h.client);
  auto answer = http::testing::FakeAnswer::json(200, "");
  // The cut falls inside the key "worlds", so the first chunk alone is not a readable document and
  // the call has to wait for the second.
  answer.chunks = {R"({"success":true,"data":{"wor)", R"(lds":[]}})"};
  // With 1000 ms before each chunk they are due at 1000 and 2000, so stopping at 1500 lands
  // between the two.
  answer.chunkDelayMillis = 1000;
  h.fake->enqueue(answer);
  auto job = platform::async::launch(h.loop.executor(), discard(api.worlds()));
  h.loop.advanceBy(1500);  // the head and the first chunk are in
  ASSERT_TRUE(job.isActive());
  job.cancel();
  // Lets the cancellation run through the suspended read before the job is inspected.
  h.loop.advanceUntilIdle();
  EXPECT_TRUE(job.isCancelled());
  // The job ends as cancelled with no failure stored.
  EXPECT_EQ(job.failure(), nullptr);
  EXPECT_EQ(h.count(), 1u);
}

}  // namespace
}  // namespace talvora::core::network
