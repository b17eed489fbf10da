// The catalogue (discovery feed and search, saved stories), legal documents, the
// reader's cinematic preferences and product reports.

#include <algorithm>
#include <memory>

#include <boost/json/array.hpp>

#include "platform/text/case.hpp"
#include "tools/devserver/envelope.hpp"
#include "tools/devserver/story_routes.hpp"

namespace talvora::tools::devserver {

namespace json = boost::json;

namespace {

// Copies one page of the stories. With 45 stories, limit 20 and skip 40 it returns the last five;
// a skip past the end returns an empty array.
json::array window(const std::vector<const json::object*>& stories, std::int64_t limit, std::int64_t skip) {
  json::array out;
  const auto size = static_cast<std::int64_t>(stories.size());
  // Both values come from the query, so they are bounded before use: skip stays a valid start
  // index, and skip + limit below is at most size + 100 and cannot overflow.
  skip = std::clamp<std::int64_t>(skip, 0, size);
  limit = std::clamp<std::int64_t>(limit, 0, 100);
  for (std::int64_t i = skip; i < std::min(size, skip + limit); ++i)
    out.emplace_back(*stories[static_cast<std::size_t>(i)]);
  return out;
}

// The needle must already be lower case, since only the story's fields are lowered here. An empty
// needle matches every story.
bool mentions(const json::object& story, const std::string& needle) {
  if (needle.empty()) return true;
  for (const char* key : {"title", "tagline", "synopsis", "genre"}) {
    // at() throws when the key is absent, so each story needs all four fields, and as strings.
    const std::string field = platform::text::toLowerUnicode(std::string(story.at(key).as_string()));
    if (field.find(needle) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

void addCatalogueRoutes(RouteTable& routes, const std::shared_ptr<StoryWorld>& world) {
  routes.add("GET", "/api/v1/discovery/feed", [world](DevRequest& request) {
    const auto limit = queryInteger(request.query, "limit").value_or(20);
    const auto skip = queryInteger(request.query, "skip").value_or(0);
    std::lock_guard lock(world->mutex);
    // The pointers lead into world->stories and hold only while the lock does; window copies the
    // stories out before it is released.
    std::vector<const json::object*> all;
    for (const auto& s : world->stories) all.push_back(&s);
    std::vector<const json::object*> byPlays = all;
    // The stable sort keeps stories with equal play counts in their stored order, so the feed does
    // not change between requests. Plays of 50, 90 and 70 feature the 90 and recommend the 70 and
    // the 50.
    std::stable_sort(byPlays.begin(), byPlays.end(), [](const json::object* a, const json::object* b) {
      return a->at("play_count").as_int64() > b->at("play_count").as_int64();
    });
    // The most played story is featured and also listed: the app removes such repeats.
    return successReply(json::object{{"featured", window(byPlays, 1, 0)},
                                     {"recommended", window(byPlays, 2, 1)},
                                     {"stories", window(all, limit, skip)},
                                     {"total", static_cast<std::int64_t>(all.size())}});
  });

  routes.add("GET", "/api/v1/discovery/search", [world](DevRequest& request) {
    const auto q = queryValue(request.query, "q");
    if (!q) return errorReply(400, "VALIDATION_ERROR", "q is required");
    const std::string needle = platform::text::toLowerUnicode(*q);
    const auto language = queryValue(request.query, "language");
    std::lock_guard lock(world->mutex);
    std::vector<const json::object*> found;
    for (const auto& s : world->stories) {
      // Compared exactly, with no lowering of case as for the search text; without a language
      // parameter nothing is filtered out.
      if (language && s.at("language").as_string() != *language) continue;
      if (mentions(s, needle)) found.push_back(&s);
    }
    // total counts all matches before the page is cut, so a client can tell how far it may still
    // skip.
    return successReply(json::object{{"stories", window(found, queryInteger(request.query, "limit").value_or(20),
                                                        queryInteger(request.query, "skip").value_or(0))},
                                     {"total", static_cast<std::int64_t>(found.size())}});
  });

  routes.add("GET", "/api/v1/saved-stories/details", [world](DevRequest& request) {
    // Pages count from 1, and zero or a negative number is read as page 1. perPage is at least 1,
    // so a page always moves forward.
    const auto page = std::max<std::int64_t>(1, queryInteger(request.query, "page").value_or(1));
    const auto perPage = std::clamp<std::int64_t>(queryInteger(request.query, "per_page").value_or(20), 1, 100);
    std::lock_guard lock(world->mutex);
    std::vector<const json::object*> saved;
    for (const auto& id : world->savedStoryIds) {
      // An id without a story is skipped and is missing from total too, which keeps total and
      // has_more in step with what can be listed.
      if (const json::object* s = world->story(id)) saved.push_back(s);
    }
    const auto total = static_cast<std::int64_t>(saved.size());
    // With 45 saved stories and 20 a page, page 2 skips 20 and has_more is true (40 < 45); page 3
    // returns the last five and has_more is false (60 < 45).
    return successReply(json::object{{"stories", window(saved, perPage, (page - 1) * perPage)},
                                     {"total", total},
                                     {"page", page},
                                     {"per_page", perPage},
                                     {"has_more", page * perPage < total}});
  });

  routes.add("GET", "/api/v1/legal/{slug}", [world](DevRequest& request) {
    std::lock_guard lock(world->mutex);
    const auto it = world->legalDocuments.find(request.pathParams.at("slug"));
    if (it == world->legalDocuments.end()) return errorReply(404, "LEGAL_DOCUMENT_NOT_FOUND", "No such document");
    return successReply(it->second);
  });

  routes.add("GET", "/api/v1/me/preferences/cinematic", [world](DevRequest&) {
    std::lock_guard lock(world->mutex);
    return successReply(world->cinematicPreferences);
  });
  routes.add("PUT", "/api/v1/me/preferences/cinematic", [world](DevRequest& request) {
    auto body = jsonObjectBody(request);
    if (!body) return errorReply(400, "VALIDATION_ERROR", "The preferences must be an object");
    std::lock_guard lock(world->mutex);
    // The stored object is replaced, not merged: a key the client leaves out is gone afterwards.
    world->cinematicPreferences = std::move(*body);
    return successReply(world->cinematicPreferences);
  });

  routes.add("POST", "/api/v1/product-reports", [world](DevRequest& request) {
    auto body = jsonObjectBody(request);
    if (!body || !stringMember(*body, "client_submission_id") || !stringMember(*body, "summary")) {
      return errorReply(400, "VALIDATION_ERROR", "The report is incomplete");
    }
    std::lock_guard lock(world->mutex);
    // Counted up under the lock, so two reports sent at once get different numbers. The report's
    // text itself is not stored.
    const std::int32_t n = ++world->productReports;
    char tracking[16];
    // Padded to at least four digits: 7 gives "TR-0007" and 12345 gives "TR-12345". The longest
    // positive number has ten digits, which with the prefix and the terminator takes 14 of the 16
    // bytes.
    std::snprintf(tracking, sizeof tracking, "TR-%04d", n);
    return successReply(json::object{{"tracking_id", tracking}, {"report_id", "report-" + std::to_string(n)}}, 201);
  });
}

}  // namespace talvora::tools::devserver
