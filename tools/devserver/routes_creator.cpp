// The creator studio's six read-only endpoints over the fixed studio data. Each needs
// the Bearer token of a signed-in account.

#include <algorithm>
#include <cstdint>
#include <memory>

#include "tools/devserver/creator_studio.hpp"
#include "tools/devserver/envelope.hpp"
#include "tools/devserver/routes.hpp"
#include "tools/devserver/story_world.hpp"

namespace talvora::tools::devserver {

namespace json = boost::json;

// The handlers keep a reference to `store`, so it has to outlive the table; `routes` is used only
// during this call.
void addCreatorRoutes(RouteTable& routes, AuthStore& store) {
  // Shared by the handlers and const, so they read it without a lock; it lives as long as any
  // handler that captured it.
  auto studio = std::make_shared<const CreatorStudio>();
  // Adds a GET route that answers with `data` for a signed-in caller.
  const auto serve = [&routes, &store](const char* path, auto data) {
    routes.add("GET", path, [&store, data](DevRequest& request) {
      const auto token = request.bearerToken();
      // Runs before `data`, so a caller who is not signed in gets 401 even when the query is wrong
      // as well.
      if (!token || !store.userOfAccessToken(*token)) return errorReply(401, "UNAUTHORIZED", "Sign in first");
      return data(request);
    });
  };

  serve("/api/v1/creator/dashboard", [studio](DevRequest&) { return successReply(studio->dashboard); });
  serve("/api/v1/creator/stories", [studio](DevRequest& request) {
    const auto limit = queryInteger(request.query, "limit");
    const auto skip = queryInteger(request.query, "skip");
    // Both parameters are required here, with no defaults, and a value out of range is refused
    // rather than clamped.
    if (!limit || *limit < 1 || *limit > 100) {
      return errorReply(400, "VALIDATION_ERROR", "limit must be between 1 and 100");
    }
    if (!skip || *skip < 0) return errorReply(400, "VALIDATION_ERROR", "skip must not be negative");
    const auto size = static_cast<std::int64_t>(studio->stories.size());
    json::array page;
    // Starting at min(skip, size) makes a skip past the end an empty page. With 30 stories, skip
    // 20 and limit 20 give the indices 20 to 29.
    for (std::int64_t i = std::min(*skip, size); i < std::min(size, *skip + *limit); ++i) {
      page.emplace_back(storyServedFrom(studio->stories[static_cast<std::size_t>(i)].as_object(),
                                        "http://" + request.header("Host").value_or("127.0.0.1")));
    }
    return successReply(json::object{{"stories", std::move(page)}});
  });
  serve("/api/v1/creator/subscribers/stats", [studio](DevRequest&) { return successReply(studio->subscriberStats); });
  serve("/api/v1/creator/subscribers", [studio](DevRequest&) {
    return successReply(json::object{{"subscribers", studio->subscribers},
                                     {"total", static_cast<std::int64_t>(studio->subscribers.size())}});
  });
  serve("/api/v1/creator/compensation", [studio](DevRequest&) { return successReply(studio->compensation); });
  serve("/api/v1/creator/worlds", [studio](DevRequest&) {
    return successReply(json::object{{"worlds", studio->worlds}});
  });
}

}  // namespace talvora::tools::devserver
