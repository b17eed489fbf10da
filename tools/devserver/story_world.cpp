/*
 * Fills a world with fixture stories, sessions, documents and preferences, and supplies the JSON
 * builders and query parsing that go with it. The constructor seeds sessions through
 * transcriptMessage and narrationScene and ends with serveMediaFrom, which writes the cover URLs
 * and the assistant messages' cinematics for one origin. Calling that again with another origin
 * overwrites the same members, so the real port can be supplied later. Sessions live in a map by
 * id while sessionOrder lists the same ids by recency, so code that adds a session must update
 * both. Nothing here locks the mutex.
 */
#include "tools/devserver/story_world.hpp"

#include <algorithm>

#include <charconv>

#include <boost/json/array.hpp>

#include "tools/devserver/dev_exchange.hpp"

namespace talvora::tools::devserver {

namespace json = boost::json;

namespace {

// The card has no cover_url yet: that depends on the media origin, and serveMediaFrom adds it.
json::object storyCard(std::string id, std::string title, std::string tagline, std::string synopsis, std::string genre,
                       std::int32_t plays, double rating, std::vector<std::string> tags) {
  json::object s;
  s["story_id"] = id;
  s["title"] = title;
  s["tagline"] = tagline;
  s["synopsis"] = synopsis;
  s["genre"] = genre;
  s["play_count"] = plays;
  json::array t;
  for (auto& tag : tags) t.emplace_back(tag);
  s["tags"] = std::move(t);
  s["creator_id"] = "creator-1";
  s["creator_name"] = "Ilse Marrow";
  s["rating"] = rating;
  // Integer division drops the remainder, so 1275 plays give 127 ratings.
  s["rating_count"] = plays / 10;
  s["language"] = "en";
  s["rating_tier"] = "everyone";
  return s;
}

json::object keeper(const std::string& origin) {
  return json::object{{"character_id", "npc-keeper"},
                      {"name", "The Keeper"},
                      {"portrait_url", origin + "/media/scene/keeper.png"},
                      {"position", "right"},
                      {"expression", "calm"}};
}

}  // namespace

// The match is exact and case-sensitive. An unknown name gives nullopt, which keeps it distinct
// from "none", a valid choice.
std::optional<SceneMedia> sceneMediaNamed(std::string_view name) {
  if (name == "none") return SceneMedia::None;
  if (name == "layers") return SceneMedia::Layers;
  if (name == "still") return SceneMedia::Still;
  if (name == "portrait") return SceneMedia::Portrait;
  if (name == "video") return SceneMedia::Video;
  return std::nullopt;
}

SceneMedia sceneMediaOfTurn(std::int32_t n) {
  // Covers the opening, and also keeps a negative n from producing a negative index below.
  if (n <= 0) return SceneMedia::Layers;
  constexpr SceneMedia kRound[] = {SceneMedia::Layers, SceneMedia::Portrait, SceneMedia::Still, SceneMedia::Video};
  // Turn 1 gives Portrait, 2 Still, 3 Video, 4 Layers, and 5 is Portrait again. Layers sits first
  // in the array because multiples of four have remainder 0.
  return kRound[n % 4];
}

// None yields an empty object without even a visual member. The other values share the lighting,
// the weather and the keeper, and the switch adds what sets them apart.
json::object sceneCinematic(SceneMedia media, const std::string& origin) {
  json::object cinematic;
  if (media == SceneMedia::None) return cinematic;
  const std::string scene = origin + "/media/scene/";
  json::object visual{{"lighting", "moonlit"}, {"weather", "fog"}, {"characters", json::array{keeper(origin)}}};
  switch (media) {
    case SceneMedia::Layers:
      // Both are scaled up so that their drift never uncovers an edge.
      visual["background_layers"] =
          json::array{json::object{{"image_url", scene + "harbour-sky.png"},
                                   {"z_index", 0},
                                   {"role", "background"},
                                   {"fit", "cover"},
                                   {"scale", 1.1},
                                   {"motion", json::object{{"mode", "drift"}, {"amount", 0.5}}}},
                      json::object{{"image_url", scene + "harbour-fog.png"},
                                   {"z_index", 1},
                                   {"role", "atmosphere"},
                                   {"opacity", 0.9},
                                   {"scale", 1.1},
                                   {"motion", json::object{{"mode", "drift"}, {"amount", 1.0}}}}};
      break;
    // The still goes on the cinematic itself, beside visual, whereas the layers and the video go
    // inside visual.
    case SceneMedia::Still: cinematic["frame"] = json::object{{"image_url", scene + "letter-still.png"}}; break;
    case SceneMedia::Video:
      visual["video"] = json::object{{"video_url", scene + "harbour-beam.webm"}, {"loop", true}};
      break;
    case SceneMedia::Portrait:
    case SceneMedia::None: break;
  }
  // Has to follow the switch, whose cases still write into visual.
  cinematic["visual"] = std::move(visual);
  return cinematic;
}

std::string coverUrl(const std::string& origin, std::string_view name) {
  return origin + "/media/covers/" + std::string(name) + ".png";
}

// Each paragraph becomes one block, numbered from b1, and no paragraphs give an empty blocks
// array. The speaker applies to the whole scene, so narration and dialogue cannot be mixed in one
// call.
json::object narrationScene(const std::vector<std::string>& paragraphs, bool canContinue,
                            const std::optional<std::string>& speaker) {
  json::array blocks;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    json::object block;
    block["block_id"] = "b" + std::to_string(i + 1);
    block["type"] = speaker ? "dialogue" : "narration";
    if (speaker) {
      block["speaker_id"] = "npc-" + *speaker;
      block["speaker"] = *speaker;
      block["emotion"] = "neutral";
    }
    block["text"] = paragraphs[i];
    blocks.emplace_back(std::move(block));
  }
  json::object interaction;
  interaction["can_continue"] = canContinue;
  interaction["decision_required"] = false;
  // The member is present either way: null while play can go on, "story_complete" once it cannot.
  interaction["stop_reason"] = canContinue ? json::value(nullptr) : json::value("story_complete");
  json::object scene;
  scene["schema_version"] = 1;
  scene["blocks"] = std::move(blocks);
  scene["interaction"] = std::move(interaction);
  return scene;
}

// Without a scene the member is left out rather than set to null, so readers have to test whether
// it exists.
json::object transcriptMessage(std::string id, std::string role, std::string content, std::string type,
                               std::optional<json::object> scene) {
  json::object m;
  m["message_id"] = std::move(id);
  m["role"] = std::move(role);
  m["content"] = std::move(content);
  m["message_type"] = std::move(type);
  if (scene) m["scene"] = std::move(*scene);
  return m;
}

StoryWorld::StoryWorld() {
  stories = {
      storyCard("harbour-lights", "Harbour Lights", "A letter nobody sent.",
                "Fog rolls over the harbour as a letter arrives from a lighthouse keeper long gone.", "mystery", 1840,
                4.6, {"mystery", "coastal"}),
      storyCard("glass-orchard", "The Glass Orchard", "Every fruit remembers.",
                "An orchard of glass trees grows memories instead of apples.", "fantasy", 920, 4.2,
                {"fantasy", "quiet"}),
      storyCard("night-train", "Night Train to Vell", "Seven passengers, six tickets.",
                "A sleeper train crosses the border at midnight with one passenger too many.", "thriller", 2310, 4.8,
                {"thriller", "train"}),
      storyCard("salt-and-iron", "Salt and Iron", "The forge is listening.",
                "A blacksmith's apprentice hears the old forge speak.", "fantasy", 410, 3.9, {"fantasy"}),
      storyCard("paper-moon", "Paper Moon Motel", "Check-in is forever.",
                "A desert motel where the night clerk knows every guest's last secret.", "horror", 1275, 4.1,
                {"horror", "desert"}),
  };
  savedStoryIds = {"night-train", "harbour-lights"};

  // Each pair holds the player's words and the reply. An empty first half marks an opening: no
  // user message is written, but the number still advances. For sess-harbour this gives the
  // message ids a1, u2, a2, u3 and a3, each after "sess-harbour-".
  auto seed = [&](std::string id, std::string storyId, std::string status,
                  const std::vector<std::pair<std::string, std::string>>& exchange) {
    Session s;
    s.id = id;
    s.storyId = storyId;
    s.status = status;
    std::int32_t n = 0;
    for (const auto& [player, teller] : exchange) {
      ++n;
      if (!player.empty()) {
        s.messages.push_back(transcriptMessage(id + "-u" + std::to_string(n), "user", player, "user_input"));
      }
      s.messages.push_back(transcriptMessage(id + "-a" + std::to_string(n), "assistant", teller, "scene",
                                             narrationScene({teller}, true)));
    }
    // Counts exchanges, not messages: sess-harbour has 3 turns but 5 messages, and its turnHead is
    // "turn-sess-harbour-3".
    s.turns = n;
    s.turnHead = n > 0 ? "turn-" + id + "-" + std::to_string(n) : "";
    sessions[id] = std::move(s);
    // Appending makes the order of the seed calls the initial recency order, with sess-harbour
    // first; touch puts later activity in front of it.
    sessionOrder.push_back(id);
  };
  seed("sess-harbour", "harbour-lights", "active",
       {{"", "The foghorn sounds twice. A letter waits on the kitchen table, sealed in grey wax."},
        {"I open the letter.", "The paper smells of salt. It is dated forty years ago, and addressed to you."},
        {"Who wrote it?", "The signature is smudged, but the lighthouse stamp is clear."}});
  seed("sess-train", "night-train", "paused",
       {{"", "The conductor counts the passengers and frowns: seven faces, six tickets."}});
  seed("sess-orchard", "glass-orchard", "ended",
       {{"", "The orchard chimes in the wind."}, {"I pick a fruit.", "You remember a summer you never had."}});
  // Relies on the seed call above: operator[] would quietly create an empty session for an id that
  // is not in the map.
  Session& train = sessions["sess-train"];
  train.offlineEvents = {json::object{{"event_id", "ev-1"},
                                      {"event_type", "world"},
                                      {"description", "The train crossed the border."},
                                      {"world_time", "Day 1, 23:40"}},
                         json::object{{"event_id", "ev-2"},
                                      {"event_type", "character"},
                                      {"description", "A passenger left a note in your compartment."}}};
  // One flag for each of the two events above.
  train.offlineShown = {false, false};

  legalDocuments["terms"] = json::object{{"slug", "terms"},
                                         {"title", "Terms of Use"},
                                         {"updated", "2026-01-15"},
                                         {"markdown", "# Terms of Use\n\nPlay kindly."},
                                         {"owner", "Legal"},
                                         {"effective_version", "3"},
                                         {"review_date", "2026-01-10"},
                                         {"next_review_due", "2027-01-10"},
                                         {"review_status", "approved"}};
  // Unlike the terms, this document has no review_date, next_review_due or review_status, so code
  // that reads those must cope with their absence.
  legalDocuments["privacy"] =
      json::object{{"slug", "privacy"},       {"title", "Privacy Notice"},
                   {"updated", "2026-02-01"}, {"markdown", "# Privacy\n\nWe keep what play needs."},
                   {"owner", "Legal"},        {"effective_version", "5"}};
  cinematicPreferences = json::object{{"narration_voice", "warm"}, {"autoplay", true}, {"speed", 1.0}};
  // Must come after the seeding, since it only reaches stories and messages that already exist.
  // The origin is still the default without a port at this point.
  serveMediaFrom(mediaOrigin);
}

// The pointer refers into the stories vector, so it holds only until that vector is changed. An
// unknown id gives nullptr.
const json::object* StoryWorld::story(std::string_view storyId) const {
  for (const auto& s : stories) {
    if (s.at("story_id").as_string() == storyId) return &s;
  }
  return nullptr;
}

// Uses find rather than operator[], so asking for an unknown id does not create a session. The
// pointer stays valid while other sessions are added, because map nodes do not move.
StoryWorld::Session* StoryWorld::session(std::string_view sessionId) {
  const auto it = sessions.find(std::string(sessionId));
  return it == sessions.end() ? nullptr : &it->second;
}

// The first id is "sess-new-1". The session starts with the defaults, active and with zero turns,
// so sessionJson reports it as not existing until turns goes up.
StoryWorld::Session& StoryWorld::startSession(const std::string& storyId) {
  Session s;
  s.id = "sess-new-" + std::to_string(nextSession_++);
  s.storyId = storyId;
  // Copied because s is moved into the map on the next line, while the id is still needed for
  // touch and the final lookup.
  const std::string id = s.id;
  sessions[id] = std::move(s);
  touch(id);
  return sessions[id];
}

void StoryWorld::serveMediaFrom(const std::string& origin) {
  // The constructor passes mediaOrigin itself, so this can be a self-assignment, which std::string
  // allows.
  mediaOrigin = origin;
  for (auto& story : stories) story["cover_url"] = coverUrl(origin, story.at("story_id").as_string());
  for (auto& [id, session] : sessions) {
    std::int32_t beat = 0;
    for (auto& m : session.messages) {
      // Only assistant messages advance beat, and it restarts at 0 for each session. The seeded
      // sess-harbour therefore gets Layers for its opening, then Portrait and Still. A cinematic
      // already on the message is replaced.
      if (m.at("role").as_string() == "assistant") m["cinematic"] = sceneCinematic(sceneMediaOfTurn(beat++), origin);
    }
  }
}

// Erasing before inserting keeps each id in the list once. For a new id the erase removes nothing,
// so this also serves to register one.
void StoryWorld::touch(const std::string& sessionId) {
  sessionOrder.erase(std::remove(sessionOrder.begin(), sessionOrder.end(), sessionId), sessionOrder.end());
  sessionOrder.insert(sessionOrder.begin(), sessionId);
}

json::object StoryWorld::sessionJson(const Session& session) const {
  json::object out;
  out["session_id"] = session.id;
  out["story_id"] = session.storyId;
  out["status"] = session.status;
  // A seeded opening counts as a turn, so sess-train with its single reply is reported as
  // existing.
  out["existing"] = session.turns > 0;
  if (session.status == "ended") {
    out["story_outcome"] = json::object{{"ending_key", "quiet"}, {"title", "A Quiet Ending"}, {"tone", "gentle"}};
  }
  return out;
}

// Splitting comes before decoding, so an encoded "&" or "=" stays part of its name or value. Only
// the first "=" of a pair separates: "q=x=y" gives q the value "x=y", and a bare "b" gives an
// empty value. An empty piece between two "&" yields a pair of empty strings, while a trailing "&"
// adds nothing.
std::vector<std::pair<std::string, std::string>> queryParameters(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!query.empty()) {
    const auto amp = query.find('&');
    // When no "&" is left, amp is npos and substr takes the whole remainder.
    const std::string_view pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    out.emplace_back(percentDecode(pair.substr(0, eq)),
                     eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

// A parameter that is present but empty gives an empty string, and only an absent one gives
// nullopt.
std::optional<std::string> queryValue(std::string_view query, std::string_view name) {
  for (auto& [n, v] : queryParameters(query)) {
    if (n == name) return v;
  }
  return std::nullopt;
}

std::optional<std::int64_t> queryInteger(std::string_view query, std::string_view name) {
  const auto text = queryValue(query, name);
  if (!text) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The whole text has to be consumed, so "12x" is refused although from_chars reads 12 from it.
  // Empty text, a leading "+" or space, and values beyond 64 bits are refused too; a leading minus
  // is accepted.
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

}  // namespace talvora::tools::devserver
