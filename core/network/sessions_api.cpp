/*
 * Builds the request for each session operation and passes it to callApi, which sends it and reads
 * the answer into the type asked for. Two helpers give the requests their shape: sessionPath joins
 * the session id and a suffix to the common prefix, and playerRead makes a GET with the player's
 * 15-second limits. Methods that unwrap an answer or wait for another call are coroutines; the
 * others return callApi's task as it is. callApi takes the client by reference, so the client has
 * to stay alive until the task is done.
 */
#include "core/network/sessions_api.hpp"

#include <utility>

#include "core/network/api_call.hpp"
#include "platform/json/json_fields.hpp"
#include "platform/json/json_writer.hpp"

namespace talvora::core::network {

namespace {

using platform::http::HttpMethod;
using platform::json::JsonObject;

// The "data" of the session read and of the updated-version run.
struct SessionWrapper {
  model::SessionDto session;

  bool operator==(const SessionWrapper&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("session", &SessionWrapper::session));
  }
};

// Has the same single member as SessionWrapper but describes another endpoint's answer, so a
// member added to one does not change how the other is decoded.
struct UpdatedVersionRunDto {
  model::SessionDto session;

  bool operator==(const UpdatedVersionRunDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("session", &UpdatedVersionRunDto::session));
  }
};

// Ends in a slash, ready for an id. create and start name no session and spell out their own
// paths.
constexpr std::string_view kSessions = "/api/v1/sessions/";

std::string sessionPath(std::string_view sessionId, std::string_view suffix = {}) {
  return detail::pathWithId(kSessions, sessionId, suffix);
}

// Copies the deadline into this one request: 15000 ms each for the request and the socket, with no
// connect value. A request built with makeRequest alone does not pick up these limits here.
platform::http::HttpRequest playerRead(std::string path) {
  platform::http::HttpRequest request = detail::makeRequest(HttpMethod::Get, std::move(path));
  request.timeouts = SessionsApi::playerReadDeadline;
  return request;
}

}  // namespace

// Lifecycle.

platform::async::Task<JsonObject> SessionsApi::create(JsonObject fields) const {
  // The caller's object is the whole body; no member is added or checked here, and the answer's
  // data comes back as a plain object.
  return callApi<JsonObject>(
      *client_, detail::makeRequest(HttpMethod::Post, "/api/v1/sessions", platform::json::writeJson(fields)));
}

platform::async::Task<JsonObject> SessionsApi::start(JsonObject fields) const {
  return callApi<JsonObject>(
      *client_, detail::makeRequest(HttpMethod::Post, "/api/v1/sessions/start", platform::json::writeJson(fields)));
}

// The story id goes out twice, in the path and as the body's "story_id", both from the same
// argument. The answer's data is the session itself, so it needs no wrapper, unlike the answer get
// reads.
platform::async::Task<model::SessionDto> SessionsApi::startForStory(std::string storyId) const {
  platform::json::JsonWriter body;
  body.beginObject();
  body.key("story_id");
  body.string(storyId);
  body.endObject();
  return callApi<model::SessionDto>(
      *client_,
      detail::makeRequest(HttpMethod::Post, detail::pathWithId("/api/v1/stories/", storyId, "/sessions"), body.take()));
}

// The answer holds the session one level down, under "session", so the wrapper is decoded first
// and the record taken out of it after the await.
platform::async::Task<model::SessionDto> SessionsApi::get(std::string sessionId) const {
  platform::http::HttpRequest request = playerRead(sessionPath(sessionId));
  SessionWrapper wrapper = co_await callApi<SessionWrapper>(*client_, std::move(request));
  // The explicit move matters: a member of a local variable is not moved implicitly on return, so
  // the session would be copied.
  co_return std::move(wrapper.session);
}

platform::async::Task<JsonObject> SessionsApi::pause(std::string sessionId) const {
  // Sent without a body, as the path suffix alone tells the action.
  return callApi<JsonObject>(*client_, detail::makeRequest(HttpMethod::Post, sessionPath(sessionId, "/pause")));
}

platform::async::Task<JsonObject> SessionsApi::resume(std::string sessionId) const {
  return callApi<JsonObject>(*client_, detail::makeRequest(HttpMethod::Post, sessionPath(sessionId, "/resume")));
}

platform::async::Task<std::string> SessionsApi::prepareForPlayerNavigation(std::string sessionId,
                                                                           std::string status) const {
  // The comparison is exact: "Paused" or an empty status sends nothing and the id comes straight
  // back. For "paused", the resume has to succeed first, since its exception passes through the
  // await and no id is returned; its answer is dropped. resume gets a copy of the id, which leaves
  // this one whole for the return.
  if (status == "paused") co_await resume(sessionId);
  co_return sessionId;
}

platform::async::Task<JsonObject> SessionsApi::end(std::string sessionId) const {
  return callApi<JsonObject>(*client_, detail::makeRequest(HttpMethod::Post, sessionPath(sessionId, "/end")));
}

// Built without playerRead, so the 15-second limits are not set on it, although the player's other
// typed reads have them.
platform::async::Task<model::IntroDto> SessionsApi::intro(std::string sessionId) const {
  return callApi<model::IntroDto>(*client_, detail::makeRequest(HttpMethod::Post, sessionPath(sessionId, "/intro")));
}

platform::async::Task<model::SessionDto> SessionsApi::startUpdatedVersionRun(std::string sessionId) const {
  platform::http::HttpRequest request =
      detail::makeRequest(HttpMethod::Post, sessionPath(sessionId, "/updated-version-run"));
  UpdatedVersionRunDto run = co_await callApi<UpdatedVersionRunDto>(*client_, std::move(request));
  co_return std::move(run.session);
}

// The player's reads and checkpoint.

platform::async::Task<model::MessagesPageDto> SessionsApi::messages(std::string sessionId, std::int32_t limit,
                                                                    std::int32_t skip, bool tail) const {
  platform::http::HttpRequest request = playerRead(sessionPath(sessionId, "/messages"));
  // All three parameters are sent on each call, so a skip of 0 or a tail of false is stated
  // outright and not left to the server's default. The numbers are not range-checked here.
  request.query = {{"limit", detail::queryInteger(limit)},
                   {"skip", detail::queryInteger(skip)},
                   {"tail", detail::queryBoolean(tail)}};
  return callApi<model::MessagesPageDto>(*client_, std::move(request));
}

platform::async::Task<model::PlayerSnapshotDto> SessionsApi::playerSnapshot(std::string sessionId,
                                                                            std::int32_t limit) const {
  platform::http::HttpRequest request = playerRead(sessionPath(sessionId, "/player-snapshot"));
  // The tail is fixed to true; a caller that needs to choose it, or to skip entries, has to use
  // messages.
  request.query = {{"limit", detail::queryInteger(limit)}, {"tail", "true"}};
  return callApi<model::PlayerSnapshotDto>(*client_, std::move(request));
}

platform::async::Task<model::PlaybackCheckpointResponseDto> SessionsApi::savePlaybackCheckpoint(
    std::string sessionId, model::PlaybackCheckpointWriteDto request) const {
  // playerRead supplies the path and the limits but makes a GET, so the method has to be replaced
  // before sending; otherwise the checkpoint would go out as a read.
  platform::http::HttpRequest put = playerRead(sessionPath(sessionId, "/playback-checkpoint"));
  put.method = HttpMethod::Put;
  put.body = TalvoraJson::encode(request);
  return callApi<model::PlaybackCheckpointResponseDto>(*client_, std::move(put));
}

platform::async::Task<model::SessionProgressResponseDto> SessionsApi::progress(std::string sessionId) const {
  // Needs neither a query nor unwrapping, so the request goes straight from playerRead to callApi.
  // The reads that follow, down to travel, work the same way.
  return callApi<model::SessionProgressResponseDto>(*client_, playerRead(sessionPath(sessionId, "/progress")));
}

platform::async::Task<model::SidebarStateDto> SessionsApi::sidebarState(std::string sessionId) const {
  return callApi<model::SidebarStateDto>(*client_, playerRead(sessionPath(sessionId, "/sidebar-state")));
}

platform::async::Task<model::RecapDto> SessionsApi::recap(std::string sessionId) const {
  return callApi<model::RecapDto>(*client_, playerRead(sessionPath(sessionId, "/recap")));
}

platform::async::Task<model::RulesPanelResponseDto> SessionsApi::rulesPanel(std::string sessionId) const {
  return callApi<model::RulesPanelResponseDto>(*client_, playerRead(sessionPath(sessionId, "/rules-panel")));
}

platform::async::Task<model::WorldClockDto> SessionsApi::worldClock(std::string sessionId) const {
  return callApi<model::WorldClockDto>(*client_, playerRead(sessionPath(sessionId, "/world-clock")));
}

platform::async::Task<model::TravelDto> SessionsApi::travel(std::string sessionId) const {
  return callApi<model::TravelDto>(*client_, playerRead(sessionPath(sessionId, "/travel")));
}

// Offline events and side calls.

platform::async::Task<model::OfflineEventsDto> SessionsApi::offlineEvents(std::string sessionId, bool markShown) const {
  platform::http::HttpRequest request = playerRead(sessionPath(sessionId, "/offline-events"));
  // When markShown is false the query stays empty; "mark_shown" is never sent as "false".
  if (markShown) request.query = {{"mark_shown", "true"}};
  return callApi<model::OfflineEventsDto>(*client_, std::move(request));
}

// Passes the caller's fields on unchanged and, unlike offlineEvents, does not set the player's
// limits.
platform::async::Task<JsonObject> SessionsApi::markOfflineEventsShown(std::string sessionId, JsonObject fields) const {
  return callApi<JsonObject>(*client_,
                             detail::makeRequest(HttpMethod::Post, sessionPath(sessionId, "/offline-events/mark-shown"),
                                                 platform::json::writeJson(fields)));
}

// Returns the data undecoded, so its members are the caller's to check. party, rules and state do
// the same, also without the player's limits.
platform::async::Task<JsonObject> SessionsApi::journal(std::string sessionId) const {
  return callApi<JsonObject>(*client_, detail::makeRequest(HttpMethod::Get, sessionPath(sessionId, "/journal")));
}

platform::async::Task<JsonObject> SessionsApi::party(std::string sessionId) const {
  return callApi<JsonObject>(*client_, detail::makeRequest(HttpMethod::Get, sessionPath(sessionId, "/party")));
}

platform::async::Task<JsonObject> SessionsApi::rules(std::string sessionId) const {
  return callApi<JsonObject>(*client_, detail::makeRequest(HttpMethod::Get, sessionPath(sessionId, "/rules")));
}

platform::async::Task<JsonObject> SessionsApi::state(std::string sessionId) const {
  return callApi<JsonObject>(*client_, detail::makeRequest(HttpMethod::Get, sessionPath(sessionId, "/state")));
}

platform::async::Task<JsonObject> SessionsApi::hint(std::string sessionId) const {
  return callApi<JsonObject>(*client_, detail::makeRequest(HttpMethod::Post, sessionPath(sessionId, "/hint")));
}

platform::async::Task<JsonObject> SessionsApi::shareRecap(std::string sessionId) const {
  return callApi<JsonObject>(*client_, detail::makeRequest(HttpMethod::Post, sessionPath(sessionId, "/recap/share")));
}

// Addressed by a token under its own prefix, hence pathWithId directly and not sessionPath. It
// still goes through the same client as the session calls.
platform::async::Task<JsonObject> SessionsApi::publicRecap(std::string token) const {
  return callApi<JsonObject>(*client_,
                             detail::makeRequest(HttpMethod::Get, detail::pathWithId("/api/v1/public/recaps/", token)));
}

}  // namespace talvora::core::network
