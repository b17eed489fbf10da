// Discovery, library, session list, legal documents, preferences and product reports.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/network/catalogue_api.hpp"
#include "core/network/legal_api.hpp"
#include "core/network/library_api.hpp"
#include "core/network/product_report_api.hpp"
#include "core/network/sessions_api.hpp"
#include "core/network/sessions_list_api.hpp"
#include "core/network/settings_api.hpp"
#include "platform/http/transport_errors.hpp"
#include "platform/json/json_parser.hpp"
#include "platform/json/json_writer.hpp"
#include "tests/core/network/api_harness.hpp"

namespace talvora::core::network {
namespace {

namespace http = platform::http;
using platform::async::Task;
using platform::json::JsonObject;
using testing::apiFailure;
using testing::ApiHarness;

// Awaits the call and drops its value, so calls with different result types fit the one Task<void>
// signature the tables need. An exception from the call still passes through the co_await.
template <class T>
Task<void> discard(Task<T> call) {
  co_await std::move(call);
}

// Parses a JSON literal into an object. The preferences case expects {"z":true,"a":1.50} back
// letter for letter, so key order and the spelling of numbers must survive the parse and the later
// write.
JsonObject object(std::string_view json) { return JsonObject(platform::json::parseJson(json)); }

// The six calls objects share one client, so a single harness sees and counts the requests of each
// of them.
struct Apis {
  DiscoveryApi discovery;
  LibraryApi library;
  SessionsListApi sessions;
  LegalApi legal;
  SettingsApi settings;
  SupportApi support;
  explicit Apis(const std::shared_ptr<http::HttpClient>& c)
      : discovery(c), library(c), sessions(c), legal(c), settings(c), support(c) {}
};

// Only the screenshot and the summary vary between cases; the other arguments are fixed to match
// reportHead below. The nested context with 2.50 shows that an object passes into the body without
// its numbers being rewritten as 2.5.
Task<JsonObject> report(const Apis& a, std::optional<ProductReportScreenshot> screenshot, std::string summary = "S") {
  JsonObject context = object(R"({"screen":"player","environment":"https://api.test","n":{"k":[1,2.50]}})");
  return a.support.submitProductReport("c-1", "bug", summary, "D", "1. open", "works", "reader", "ios", context,
                                       std::move(screenshot));
}

// The url and body are compared as whole strings, so the order of query parameters and of JSON
// keys is part of what a case expects.
struct CallCase {
  std::string name;
  std::function<Task<void>(const Apis&)> call;
  http::HttpMethod method;
  std::string url;
  std::string body;
};

TEST(CatalogueCalls, SendEachRequestLineAndBody) {
  using M = http::HttpMethod;
  // The report body without its closing brace: a case adds "}" for a report with no screenshot, or
  // the screenshot member and then the brace. The screenshot key is therefore absent, not null,
  // when none is given.
  const std::string reportHead =
      R"({"client_submission_id":"c-1","report_type":"bug","summary":"S","description":"D","steps":"1. open",)"
      R"("expected":"works","product_mode":"reader","platform":"ios",)"
      R"("context":{"screen":"player","environment":"https://api.test","n":{"k":[1,2.50]}})";
  // Argument values go out as given: limit -3 and an empty search text are sent, not refused. In
  // the query a space becomes %20, & becomes %26 and ? becomes %3F, and outer spaces are kept. A
  // slug stays one path segment, so the slash in "../me?x" becomes %2F; a slug of just ".." has
  // its dots written as %2E%2E, since a plain ".." would be read as a step up the path.
  const std::vector<CallCase> cases = {
      {"feed", [](auto& a) { return discard(a.discovery.feed(20, 0)); }, M::Get,
       "https://api.test/api/v1/discovery/feed?limit=20&skip=0", ""},
      {"feed unchecked", [](auto& a) { return discard(a.discovery.feed(-3, 0)); }, M::Get,
       "https://api.test/api/v1/discovery/feed?limit=-3&skip=0", ""},
      {"search", [](auto& a) { return discard(a.discovery.search(" rain & sun? ", 20, 0, std::nullopt)); }, M::Get,
       "https://api.test/api/v1/discovery/search?q=%20rain%20%26%20sun%3F%20&limit=20&skip=0", ""},
      {"search empty", [](auto& a) { return discard(a.discovery.search("", 0, 5, std::nullopt)); }, M::Get,
       "https://api.test/api/v1/discovery/search?q=&limit=0&skip=5", ""},
      {"search language", [](auto& a) { return discard(a.discovery.search("x", 20, 0, "de")); }, M::Get,
       "https://api.test/api/v1/discovery/search?q=x&limit=20&skip=0&language=de", ""},
      {"saved",
       [](auto& a) {
         // The page key holds the page first and its size second: {1, 20} becomes
         // page=1&per_page=20.
         return discard(a.library.saved(common::PageKey::PageNumber{1, 20}));
       },
       M::Get, "https://api.test/api/v1/saved-stories/details?page=1&per_page=20", ""},
      {"enriched", [](auto& a) { return discard(a.sessions.enriched(100, std::nullopt)); }, M::Get,
       "https://api.test/api/v1/sessions/enriched?limit=100", ""},
      {"enriched status", [](auto& a) { return discard(a.sessions.enriched(100, "paused")); }, M::Get,
       "https://api.test/api/v1/sessions/enriched?limit=100&status=paused", ""},
      {"legal", [](auto& a) { return discard(a.legal.document("terms")); }, M::Get,
       "https://api.test/api/v1/legal/terms", ""},
      {"legal slug", [](auto& a) { return discard(a.legal.document("../me?x")); }, M::Get,
       "https://api.test/api/v1/legal/..%2Fme%3Fx", ""},
      {"legal dots", [](auto& a) { return discard(a.legal.document("..")); }, M::Get,
       "https://api.test/api/v1/legal/%2E%2E", ""},
      {"preferences", [](auto& a) { return discard(a.settings.cinematicPreferences()); }, M::Get,
       "https://api.test/api/v1/me/preferences/cinematic", ""},
      {"update preferences",
       [](auto& a) { return discard(a.settings.updateCinematicPreferences(object(R"({"z":true,"a":1.50})"))); }, M::Put,
       "https://api.test/api/v1/me/preferences/cinematic", R"({"z":true,"a":1.50})"},
      {"report", [](auto& a) { return discard(report(a, std::nullopt)); }, M::Post,
       "https://api.test/api/v1/product-reports", reportHead + "}"},
      {"report empty summary", [](auto& a) { return discard(report(a, std::nullopt, "")); }, M::Post,
       "https://api.test/api/v1/product-reports",
       [&] {
         // The 13 characters replaced are exactly "summary":"S" with its quotes (9 + 1 + 3). The
         // result holds "summary":"", so an empty summary is sent as an empty string and the key
         // is not dropped.
         std::string b = reportHead + "}";
         b.replace(b.find(R"("summary":"S")"), 13, R"("summary":"")");
         return b;
       }()},
      {"report screenshot",
       [](auto& a) {
         // The screenshot member comes last in the body, after the context, with the base64 text
         // unchanged.
         return discard(report(a, ProductReportScreenshot{"image/jpeg", "AAEC", "screenshot.jpg"}));
       },
       M::Post, "https://api.test/api/v1/product-reports",
       reportHead + R"(,"screenshot":{"mime_type":"image/jpeg","data_base64":"AAEC","filename":"screenshot.jpg"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness for each case keeps the count at one and last() free of earlier requests.
    ApiHarness h;
    h.answerData("{}");
    Apis apis(h.client);
    h.loop.run(c.call(apis));
    // This one is an assertion that stops the test, because last() below has nothing to show if no
    // request was made.
    ASSERT_EQ(h.count(), 1u);
    EXPECT_EQ(h.last().method, c.method);
    EXPECT_EQ(h.last().url, c.url);
    EXPECT_EQ(h.last().body, c.body);
    // The reads and the writes in the table carry the same three timeouts, so a call that sets its
    // own would fail here.
    EXPECT_EQ(h.last().timeouts, (http::HttpTimeouts{15000, 585000, 585000}));
  }
}

// An empty id would leave a hole in the path and could address another resource, so the call must
// fail while the path is built. An answer is prepared, so a call that did get through would
// complete and the missing exception would show.
TEST(CatalogueCalls, AnEmptyIdIsRefusedBeforeAnyRequest) {
  ApiHarness h;
  h.answerData("{}");
  Apis apis(h.client);
  SessionsApi sessions(h.client);
  // The empty segment is tried both at the end of a path and with more path after it, since the
  // two leave different malformed addresses.
  const std::vector<std::pair<std::string, std::function<Task<void>()>>> calls = {
      {"last segment", [&] { return discard(apis.legal.document("")); }},
      {"middle segment", [&] { return discard(sessions.sendTurn("", model::TurnRequestDto{})); }},
  };
  for (const auto& [name, call] : calls) {
    // Creating the task and running it both happen inside the check, so it does not matter which
    // of the two throws.
    EXPECT_THROW(h.loop.run(call()), http::EmptyPathSegmentError) << name;
  }
  EXPECT_EQ(h.count(), 0u);
}

// One scripted answer serves all seven calls. Null data must read like an empty object, which
// works only while no field of these records is required.
TEST(CatalogueCalls, MissingDataGivesTheRecordsTheirDefaults) {
  ApiHarness h;
  h.answer(R"({"success":true,"data":null})");
  Apis a(h.client);
  EXPECT_EQ(h.loop.run(a.discovery.feed(20, 0)), model::FeedDto{});
  EXPECT_EQ(h.loop.run(a.discovery.search("", 20, 0, std::nullopt)), model::StoriesPageDto{});
  EXPECT_EQ(h.loop.run(a.library.saved(common::PageKey::PageNumber{1, 20})),
            (model::SavedStoriesPageDto{.total = 0, .page = 1, .perPage = 20, .hasMore = false}));
  EXPECT_EQ(h.loop.run(a.sessions.enriched(100, std::nullopt)), model::SessionsPageDto{});
  EXPECT_EQ(h.loop.run(a.legal.document("terms")), model::LegalDocDto{});
  EXPECT_EQ(h.loop.run(a.settings.cinematicPreferences()), JsonObject());
  EXPECT_EQ(h.loop.run(report(a, std::nullopt)), JsonObject());
}

TEST(CatalogueCalls, DecodesWhatTheyReadAndRefusesWrongShapes) {
  ApiHarness h;
  Apis a(h.client);
  h.answerData(R"({"slug":"terms","title":null,"markdown":"# T","effective_version":"3","x":{"y":1}})");
  // A null title equals a title left at its default, and the unknown key x is ignored.
  EXPECT_EQ(h.loop.run(a.legal.document("terms")),
            (model::LegalDocDto{.slug = "terms", .markdown = "# T", .effectiveVersion = "3"}));
  h.answerData(R"({"stories":[{"story_id":"a"}],"featured":[{"story_id":"a"}]})");
  const model::FeedDto feed = h.loop.run(a.discovery.feed(20, 0));
  EXPECT_EQ(feed.stories.size(), 1u);
  EXPECT_EQ(feed.featured.size(), 1u);  // repeats across lists stay

  // Data that is not an object is refused even for a call that returns a plain JSON object. The
  // pair compared is the failure's code and its HTTP status.
  h.answer(R"({"success":true,"data":"saved"})", 200);
  EXPECT_EQ(apiFailure(h, a.settings.updateCinematicPreferences(JsonObject())),
            std::make_pair(std::string("RESPONSE_DECODE"), 200));
  h.answer(R"({"success":true,"data":{"title":7}})", 200);
  EXPECT_EQ(apiFailure(h, a.legal.document("terms")), std::make_pair(std::string("RESPONSE_DECODE"), 200));
  // A null entry in a list fails the whole page; it is not skipped.
  h.answer(R"({"success":true,"data":{"stories":[null]}})", 200);
  EXPECT_EQ(apiFailure(h, a.discovery.search("x", 1, 0, std::nullopt)),
            std::make_pair(std::string("RESPONSE_DECODE"), 200));
  // Here the code comes from the error in the envelope, not from a failed decode.
  h.answer(R"({"success":false,"error":{"code":"UNAUTHORIZED","message":"sign in"}})", 401);
  EXPECT_EQ(apiFailure(h, a.library.saved(common::PageKey::PageNumber{1, 20})),
            std::make_pair(std::string("UNAUTHORIZED"), 401));
  EXPECT_EQ(h.count(), 6u);  // a 401 is not retried
}

}  // namespace
}  // namespace talvora::core::network
