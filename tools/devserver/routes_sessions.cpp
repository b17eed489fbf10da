// The play-session routes: lifecycle, the player's reads and checkpoint, offline events,
// side calls, analytics events and the enriched session list. Turns are routes_turns.cpp.

#include <algorithm>
#include <memory>

#include <boost/json/array.hpp>

#include "tools/devserver/envelope.hpp"
#include "tools/devserver/story_routes.hpp"

namespace talvora::tools::devserver {

namespace json = boost::json;

namespace {

using Session = StoryWorld::Session;

// Needs a route whose pattern has "{id}", since at() throws when the parameter is absent.
DevReply noSession(const DevRequest& request) {
  return errorReply(404, "SESSION_NOT_FOUND", "No session " + request.pathParams.at("id"));
}

// Runs `fn` on the session of the path's "{id}" under the world's lock.
template <class Fn>
DevHandler onSession(const std::shared_ptr<StoryWorld>& world, Fn fn) {
  // The handler shares ownership of the world. `fn` gets references that hold only under this
  // lock, and since the lock is already taken, it must not lock the world again.
  return [world, fn](DevRequest& request) -> DevReply {
    std::lock_guard lock(world->mutex);
    Session* session = world->session(request.pathParams.at("id"));
    // Comes before anything `fn` checks, so an unknown session is a 404 even when the body is
    // broken too.
    if (!session) return noSession(request);
    return fn(*world, *session, request);
  };
}

// One page of the transcript, oldest message first in both modes. With 120 messages, limit 50 and
// skip 10, the plain mode returns the indices 10 to 59 and tail returns 60 to 109.
json::object messagesPage(const Session& s, std::int64_t limit, std::int64_t skip, bool tail) {
  const auto total = static_cast<std::int64_t>(s.messages.size());
  limit = std::clamp<std::int64_t>(limit, 0, 200);
  // Held within 0 and total, so that neither end can leave the transcript; a skip past the end
  // gives an empty page.
  skip = std::clamp<std::int64_t>(skip, 0, total);
  // tail: the newest messages, skipping from the end.
  const std::int64_t end = tail ? total - skip : std::min(total, skip + limit);
  const std::int64_t begin = tail ? std::max<std::int64_t>(0, end - limit) : skip;
  json::array messages;
  for (std::int64_t i = begin; i < end; ++i) messages.emplace_back(s.messages[static_cast<std::size_t>(i)]);
  json::object page;
  page["messages"] = std::move(messages);
  // Counts the whole transcript and not this page, so a client can work out how much is left.
  page["total"] = total;
  page["turn_head"] = s.turnHead;
  return page;
}

// Searches from the newest message back, since the last message may be the reader's. Gives an
// empty string when the assistant has not spoken yet.
std::string latestAssistantId(const Session& s) {
  for (auto it = s.messages.rbegin(); it != s.messages.rend(); ++it) {
    if (it->at("role").as_string() == "assistant") return std::string(it->at("message_id").as_string());
  }
  return "";
}

DevReply statusChange(StoryWorld& world, Session& s, const std::string& to) {
  // "ended" is final: pausing or resuming such a session is a 409, while ending it again succeeds.
  // Any other change is accepted, even to the status it already has.
  if (s.status == "ended" && to != "ended") return errorReply(409, "SESSION_ENDED", "The session has ended");
  s.status = to;
  world.touch(s.id);
  return successReply(json::object{{"session_id", s.id}, {"status", s.status}});
}

void addLifecycleRoutes(RouteTable& routes, const std::shared_ptr<StoryWorld>& world) {
  // One handler for two paths. A body that is no object is a 400, but a missing story_id is
  // treated like an unknown one and gives 404.
  auto create = [world](DevRequest& request) {
    auto body = jsonObjectBody(request);
    if (!body) return errorReply(400, "VALIDATION_ERROR", "The request body is not valid");
    const auto storyId = stringMember(*body, "story_id");
    std::lock_guard lock(world->mutex);
    if (!storyId || !world->story(*storyId)) return errorReply(404, "STORY_NOT_FOUND", "No such story");
    // Starting the session and writing it out happen under one lock, so no other request can
    // change it before the reply is built.
    return successReply(world->sessionJson(world->startSession(*storyId)), 201);
  };
  routes.add("POST", "/api/v1/sessions", create);
  routes.add("POST", "/api/v1/sessions/start", create);

  routes.add("POST", "/api/v1/stories/{storyId}/sessions", [world](DevRequest& request) {
    const std::string& storyId = request.pathParams.at("storyId");
    auto body = jsonObjectBody(request);
    // The optional compares unequal when story_id is missing or no string, so this covers absence
    // and mismatch alike. It comes before the lookup: a mismatch is a 400 even when the path's
    // story does not exist.
    if (!body || stringMember(*body, "story_id") != storyId) {
      return errorReply(400, "VALIDATION_ERROR", "story_id must name the story of the path");
    }
    std::lock_guard lock(world->mutex);
    if (!world->story(storyId)) return errorReply(404, "STORY_NOT_FOUND", "No story " + storyId);
    return successReply(world->sessionJson(world->startSession(storyId)), 201);
  });

  routes.add("GET", "/api/v1/sessions/{id}", onSession(world, [](StoryWorld& w, Session& s, DevRequest&) {
               // Nested under "session" here, whereas the routes that create a session return the
               // session as the data itself.
               return successReply(json::object{{"session", w.sessionJson(s)}});
             }));
  routes.add("POST", "/api/v1/sessions/{id}/pause",
             onSession(world, [](StoryWorld& w, Session& s, DevRequest&) { return statusChange(w, s, "paused"); }));
  routes.add("POST", "/api/v1/sessions/{id}/resume",
             onSession(world, [](StoryWorld& w, Session& s, DevRequest&) { return statusChange(w, s, "active"); }));
  routes.add("POST", "/api/v1/sessions/{id}/end",
             onSession(world, [](StoryWorld& w, Session& s, DevRequest&) { return statusChange(w, s, "ended"); }));

  // Writes the opening message on the first call and returns it again on later ones, so a client
  // may repeat the request without getting a second opening.
  routes.add("POST", "/api/v1/sessions/{id}/intro", onSession(world, [](StoryWorld& w, Session& s, DevRequest&) {
               json::object intro;
               // Read before the message is added, because it is also reported as already_exists
               // below.
               const bool existed = !s.messages.empty();
               if (!existed) {
                 const std::string text = "The story begins where the lamplight ends.";
                 json::object opening =
                     transcriptMessage(s.id + "-a0", "assistant", text, "scene", narrationScene({text}, true));
                 opening["cinematic"] = sceneCinematic(sceneMediaOfTurn(0), w.mediaOrigin);
                 s.messages.push_back(std::move(opening));
                 s.turnHead = "turn-" + s.id + "-0";
               }
               // Taken after the push_back, which could have moved the elements. Any first message
               // counts as the opening, however it came to be there.
               const json::object& opening = s.messages.front();
               intro["intro"] = opening.at("content");
               // Copied only when present, since at() would throw on a first message stored
               // without a scene or cinematic.
               if (opening.contains("scene")) intro["scene"] = opening.at("scene");
               if (opening.contains("cinematic")) intro["cinematic"] = opening.at("cinematic");
               intro["ready"] = true;
               intro["already_exists"] = existed;
               intro["turn_head"] = s.turnHead;
               intro["assistant_message_id"] = opening.at("message_id");
               return successReply(intro);
             }));

  routes.add("POST", "/api/v1/sessions/{id}/updated-version-run",
             onSession(world, [](StoryWorld& w, Session& s, DevRequest&) {
               // A copy, so that the argument does not refer into a session while startSession
               // adds another one. The handler itself leaves the old session as it is and returns
               // the new one.
               const std::string storyId = s.storyId;
               return successReply(json::object{{"session", w.sessionJson(w.startSession(storyId))}});
             }));
}

void addPlayerRoutes(RouteTable& routes, const std::shared_ptr<StoryWorld>& world) {
  routes.add("GET", "/api/v1/sessions/{id}/messages", onSession(world, [](StoryWorld&, Session& s, DevRequest& r) {
               // Defaults to 50 messages from the start. Only the exact value "true" turns tail
               // on, so "tail=1" reads from the start as well.
               return successReply(messagesPage(s, queryInteger(r.query, "limit").value_or(50),
                                                queryInteger(r.query, "skip").value_or(0),
                                                queryValue(r.query, "tail") == "true"));
             }));

  // Joins in one reply what a player needs to resume: the newest messages, the session, the
  // checkpoint and its revision. All of it is read under one lock, so the parts fit together.
  routes.add("GET", "/api/v1/sessions/{id}/player-snapshot",
             onSession(world, [](StoryWorld& w, Session& s, DevRequest& r) {
               // Skip is fixed at 0 with tail on, so the page ends with the newest message.
               json::object snapshot = messagesPage(s, queryInteger(r.query, "limit").value_or(50), 0, true);
               snapshot["session"] = w.sessionJson(s);
               snapshot["latest_assistant_message_id"] = latestAssistantId(s);
               // Left out when no checkpoint was stored, while the revision is sent in either
               // case, so the client knows what to expect for its first write.
               if (s.checkpoint) snapshot["playback_checkpoint"] = *s.checkpoint;
               snapshot["playback_checkpoint_revision"] = s.checkpointRevision;
               // Changes whenever a turn or a checkpoint is added: 3 turns and checkpoint revision
               // 2 give "3.2". The dot keeps 1 and 12 apart from 11 and 2.
               snapshot["snapshot_revision"] = std::to_string(s.turns) + "." + std::to_string(s.checkpointRevision);
               return successReply(snapshot);
             }));

  // Stores the checkpoint only when the writer knows the current revision, so that one player
  // cannot overwrite another's newer position. With the revision at 4, a write expecting 4 is
  // stored as 5, and a second one still expecting 4 gets 409.
  routes.add(
      "PUT", "/api/v1/sessions/{id}/playback-checkpoint", onSession(world, [](StoryWorld&, Session& s, DevRequest& r) {
        auto body = jsonObjectBody(r);
        // Null both when the body is no object and when the member is missing, so one check below
        // answers for either.
        const json::value* expected = body ? body->if_contains("expected_revision") : nullptr;
        // A fraction or a string is refused too: 4 passes, but 4.0 is parsed as a double and does
        // not.
        if (!expected || !expected->is_int64()) {
          return errorReply(400, "VALIDATION_ERROR", "expected_revision is required");
        }
        if (expected->as_int64() != s.checkpointRevision) {
          return errorReply(409, "CHECKPOINT_REVISION_STALE", "The checkpoint has moved on");
        }
        json::object checkpoint = *body;
        // Belongs to the request, not to the checkpoint, so it is neither stored nor sent back.
        // The client's other members are kept as they came.
        checkpoint.erase("expected_revision");
        // Overwrites a revision the client may have sent; the number inside the checkpoint and the
        // session's counter have to stay equal.
        checkpoint["revision"] = ++s.checkpointRevision;
        // A fixed time, which keeps replies the same from run to run; it does not show which write
        // was later, only the revision does.
        checkpoint["updated_at"] = "2026-03-01T12:00:00Z";
        s.checkpoint = checkpoint;
        return successReply(
            json::object{{"playback_checkpoint", checkpoint}, {"playback_checkpoint_revision", s.checkpointRevision}});
      }));

  routes.add("GET", "/api/v1/sessions/{id}/progress", onSession(world, [](StoryWorld&, Session& s, DevRequest&) {
               // Ten events are assumed, so a turn is worth 10 percent: 3 turns give 30.0 and
               // event 3 of 10. story_complete follows the status alone, not the percentage.
               json::object progress{{"percentage", 10.0 * s.turns},
                                     {"current_event", s.turns},
                                     {"total_events", 10},
                                     {"chapter_label", "Chapter 1"},
                                     {"message_count", s.messages.size()},
                                     {"story_complete", s.status == "ended"}};
               return successReply(json::object{{"progress", progress}});
             }));
  routes.add(
      "GET", "/api/v1/sessions/{id}/sidebar-state", onSession(world, [](StoryWorld&, Session& s, DevRequest&) {
        // Fixed apart from the mystery's id, which carries the session id and so differs between
        // sessions.
        return successReply(json::object{{"progress", json::object{{"chapter_current", 1}, {"chapter_total", 3}}},
                                         {"relationships", json::object{{"keeper", "wary"}}},
                                         {"inventory", json::array{"lantern"}},
                                         {"mysteries", json::array{json::object{{"mystery_id", "letter-" + s.id},
                                                                                {"title", "Who sent the letter?"},
                                                                                {"total_clues", 3},
                                                                                {"clues_found", 1}}}}});
      }));
  routes.add(
      "GET", "/api/v1/sessions/{id}/recap", onSession(world, [](StoryWorld&, Session& s, DevRequest&) {
        // The newest message whoever wrote it; without messages the recap is "So far: " and the
        // short form is empty.
        const std::string last = s.messages.empty() ? "" : std::string(s.messages.back().at("content").as_string());
        return successReply(json::object{{"recap", json::object{{"content", "So far: " + last}, {"short", last}}}});
      }));
  routes.add("GET", "/api/v1/sessions/{id}/rules-panel", onSession(world, [](StoryWorld& w, Session& s, DevRequest&) {
               const json::object* story = w.story(s.storyId);
               // The title falls back to an empty string when the session's story is not found, so
               // the panel still loads.
               return successReply(json::object{
                   {"rules_panel",
                    json::object{{"world_title", story ? story->at("title") : json::value("")},
                                 {"rating", json::object{{"tier", "everyone"}}},
                                 {"blocked_topics", json::array{"graphic violence"}},
                                 {"canon_rules", json::array{"The lighthouse has been dark for forty years."}}}}});
             }));
  routes.add("GET", "/api/v1/sessions/{id}/world-clock", onSession(world, [](StoryWorld&, Session& s, DevRequest&) {
               // Time follows the turns and not the real clock. The hour cycles through 21, 22 and
               // 23 and the minute moves by 5: 13 turns give 22:05 (13 % 3 is 1, 65 % 60 is 5).
               // The day stays 1.
               return successReply(json::object{
                   {"current_time", json::object{{"hour", 21 + s.turns % 3}, {"minute", 5 * s.turns % 60}, {"day", 1}}},
                   {"is_paused", s.status != "active"}});
             }));
  routes.add(
      "GET", "/api/v1/sessions/{id}/travel", onSession(world, [](StoryWorld&, Session&, DevRequest&) {
        // The same for every session and never changed by turns, so a client sees one destination
        // and no way back.
        return successReply(json::object{
            {"current_location_id", "kitchen"},
            {"destinations",
             json::array{json::object{
                 {"location_id", "harbour"}, {"name", "The Harbour"}, {"connection_type", "road"}, {"minutes", 10}}}},
            {"can_retreat", false},
            {"wrong_turns", 0}});
      }));
}

void addSideRoutes(RouteTable& routes, const std::shared_ptr<StoryWorld>& world) {
  // Returns the events not shown yet. Reading leaves them unshown unless mark_shown is "true";
  // then the next read no longer returns them.
  routes.add("GET", "/api/v1/sessions/{id}/offline-events",
             onSession(world, [](StoryWorld&, Session& s, DevRequest& r) {
               const bool mark = queryValue(r.query, "mark_shown") == "true";
               json::array events;
               for (std::size_t i = 0; i < s.offlineEvents.size(); ++i) {
                 // offlineShown runs parallel to offlineEvents, index by index, so whoever adds an
                 // event must add a flag as well.
                 if (s.offlineShown[i]) continue;
                 events.emplace_back(s.offlineEvents[i]);
                 if (mark) s.offlineShown[i] = true;
               }
               // Taken before `events` is moved into the reply, where its size could no longer be
               // relied on.
               const auto returned = static_cast<std::int64_t>(events.size());
               return successReply(json::object{{"events", std::move(events)},
                                                {"world_elapsed_hours", 6.5},
                                                {"total", static_cast<std::int64_t>(s.offlineEvents.size())},
                                                {"returned", returned},
                                                {"has_more", false}});
             }));
  routes.add("POST", "/api/v1/sessions/{id}/offline-events/mark-shown",
             onSession(world, [](StoryWorld&, Session& s, DevRequest&) {
               std::fill(s.offlineShown.begin(), s.offlineShown.end(), true);
               // The number of all flags, including those already set before, so a second call
               // reports the same count.
               return successReply(json::object{{"marked", static_cast<std::int64_t>(s.offlineShown.size())}});
             }));
  routes.add("GET", "/api/v1/sessions/{id}/journal", onSession(world, [](StoryWorld&, Session& s, DevRequest&) {
               return successReply(json::object{
                   {"entries", json::array{json::object{{"entry_id", "j-" + s.id}, {"text", "A letter arrived."}}}}});
             }));
  routes.add("GET", "/api/v1/sessions/{id}/party", onSession(world, [](StoryWorld&, Session&, DevRequest&) {
               return successReply(json::object{{"members", json::array{json::object{{"name", "Mara"}}}}});
             }));
  routes.add("GET", "/api/v1/sessions/{id}/rules", onSession(world, [](StoryWorld&, Session&, DevRequest&) {
               return successReply(json::object{{"rules", json::array{"Be kind to the keeper."}}});
             }));
  routes.add("GET", "/api/v1/sessions/{id}/state", onSession(world, [](StoryWorld&, Session& s, DevRequest&) {
               return successReply(json::object{{"status", s.status}, {"turns", s.turns}});
             }));
  routes.add("POST", "/api/v1/sessions/{id}/hint", onSession(world, [](StoryWorld&, Session&, DevRequest&) {
               return successReply(json::object{{"hint", "Look at the wax seal."}});
             }));
  routes.add("POST", "/api/v1/sessions/{id}/recap/share", onSession(world, [](StoryWorld& w, Session& s, DevRequest&) {
               // Derived from the session id, so sharing again gives the same token and link and
               // rewrites the same entry.
               const std::string token = "recap-" + s.id;
               w.sharedRecaps[token] = s.id;
               return successReply(json::object{{"token", token}, {"url", "https://talvora.test/r/" + token}});
             }));
  // Found by token and not by session id, so onSession does not fit and the handler takes the lock
  // itself.
  routes.add("GET", "/api/v1/public/recaps/{token}", [world](DevRequest& request) {
    std::lock_guard lock(world->mutex);
    const auto it = world->sharedRecaps.find(request.pathParams.at("token"));
    if (it == world->sharedRecaps.end()) return errorReply(404, "RECAP_NOT_FOUND", "No such recap");
    // Dereferenced without a check: tokens are stored only for a session that was just found, so
    // code that removes sessions has to remove their shared recaps too. The turns are today's
    // count, not the one at the time of sharing.
    const Session& s = *world->session(it->second);
    return successReply(json::object{{"session_id", s.id}, {"story_id", s.storyId}, {"turns", s.turns}});
  });

  routes.add("POST", "/api/v1/analytics/events", [world](DevRequest& request) {
    auto body = jsonObjectBody(request);
    if (!body || !stringMember(*body, "event_type"))
      return errorReply(400, "VALIDATION_ERROR", "event_type is required");
    std::lock_guard lock(world->mutex);
    // Only the count is kept; apart from event_type the event's content is neither checked nor
    // stored.
    ++world->analyticsEvents;
    return successReply(json::object{{"accepted", true}}, 202);
  });
}

// Added after the session routes: the table tries later routes first, and "enriched"
// would otherwise be taken for a session id.
void addSessionListRoute(RouteTable& routes, const std::shared_ptr<StoryWorld>& world) {
  routes.add("GET", "/api/v1/sessions/enriched", [world](DevRequest& request) {
    // A limit of 0 is allowed and returns no rows, only the total.
    const auto limit = std::clamp<std::int64_t>(queryInteger(request.query, "limit").value_or(20), 0, 100);
    const auto status = queryValue(request.query, "status");
    std::lock_guard lock(world->mutex);
    json::array rows;
    std::int64_t total = 0;
    // Rows follow the order of sessionOrder, whose every id must have a session, since the lookup
    // is dereferenced unchecked.
    for (const auto& id : world->sessionOrder) {
      const Session& s = *world->session(id);
      if (status && s.status != *status) continue;
      ++total;
      // Goes on instead of stopping, so that total still counts the matching sessions beyond the
      // limit: with 30 matches and limit 20 there are 20 rows and a total of 30.
      if (static_cast<std::int64_t>(rows.size()) >= limit) continue;
      json::object row{{"session_id", s.id},
                       {"story_id", s.storyId},
                       {"status", s.status},
                       {"story_version", 1},
                       {"update_available", false}};
      // A session whose story is not found is still listed, without title and story.
      if (const json::object* story = world->story(s.storyId)) {
        row["story_title"] = story->at("title");
        row["story"] = *story;
      }
      // The newest message of either role; the member is absent while the transcript is empty.
      if (!s.messages.empty()) row["last_cliffhanger"] = s.messages.back().at("content");
      // The stored progress of a session with turns: one event per turn, the last current.
      if (s.turns > 0) {
        json::array completed;
        // Stops before the current turn: 3 turns complete "event-1" and "event-2" and leave
        // "event-3" current, while the first turn has an empty list.
        for (std::int32_t t = 1; t < s.turns; ++t) completed.emplace_back("event-" + std::to_string(t));
        row["progress"] = json::object{{"current_event_id", "event-" + std::to_string(s.turns)},
                                       {"current_event_order", s.turns},
                                       {"completed_event_ids", std::move(completed)}};
      }
      rows.emplace_back(std::move(row));
    }
    return successReply(json::object{{"sessions", std::move(rows)}, {"total", total}});
  });
}

}  // namespace

// The list route has to stay last. If it were added before the lifecycle routes, GET
// "/api/v1/sessions/{id}" would match "enriched" first and answer with a 404 for an unknown
// session.
void addSessionRoutes(RouteTable& routes, const std::shared_ptr<StoryWorld>& world) {
  addLifecycleRoutes(routes, world);
  addPlayerRoutes(routes, world);
  addSideRoutes(routes, world);
  addSessionListRoute(routes, world);
}

}  // namespace talvora::tools::devserver
