// The scripted storyteller: answers a posted turn with a scene made from the reader's
// words, as a server-sent event stream when asked for one ("visual_manifest", several
// "delta" frames, the "scene" verdict and "done"), otherwise as plain JSON.
//
// Tests script it through the turn's text:
//   #pause=<ms>                 wait this long before each frame after the first
//   #cut=<n>                    close the connection after the n-th "delta" (the turn
//                               still counts, as when a server commits before the
//                               connection breaks)
//   #stall=<n>                  after the n-th "delta" send nothing more, keeping the
//                               connection open
//   #error=<CODE>:<status>[:retry]  answer with an "error" verdict (nothing is played)
//   #voice                      the scene's cinematic carries a narration line per block,
//                               served by this server ("/media/voice/...")
//   #voice-from=<base>          the same lines, served from another base URL
//   #choices                    the answer offers two choices; the first one's id carries
//                               "#voice #pause=30", so choosing it plays a voiced turn
//                               streamed slowly enough to watch
//   #speaker=<name>             the answer's blocks are that speaker's dialogue
//   #media=<kind>               the scene's media: "layers", "still", "portrait", "video"
//                               or "none" (story_world.hpp); without it the session's
//                               turns go through them by turns
// A chosen choice's id is read for directives like the turn's text.
// The reader's message is stored as a real backend stores it: a chosen option's text, and
// a continue (the action "observe") as a passive continue.
// A request id that was confirmed before gets the same answer again, without playing the
// turn twice.

#include <charconv>
#include <cstdio>
#include <memory>
#include <sstream>

#include <openssl/evp.h>
#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>

#include "tools/devserver/envelope.hpp"
#include "tools/devserver/story_routes.hpp"

namespace talvora::tools::devserver {

namespace json = boost::json;

namespace {

using Session = StoryWorld::Session;

struct Script {
  std::int64_t pauseMillis = 0;
  std::optional<std::size_t> cutAfterDeltas;
  std::optional<std::size_t> stallAfterDeltas;
  std::optional<std::string> errorCode;
  int errorStatus = 500;
  bool errorRetry = false;
  bool voice = false;
  std::optional<std::string> voiceBase;
  bool choices = false;
  std::optional<std::string> speaker;  // the reply is this speaker's dialogue
  std::optional<SceneMedia> media;
  std::string words;  // the text without directives
};

std::int64_t number(std::string_view text) {
  std::int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

Script parseScript(std::string_view content) {
  Script script;
  std::istringstream in{std::string(content)};
  std::string token;
  while (in >> token) {
    const std::string_view t = token;
    if (t.rfind("#pause=", 0) == 0) {
      script.pauseMillis = std::max<std::int64_t>(0, number(t.substr(7)));
    } else if (t.rfind("#cut=", 0) == 0) {
      script.cutAfterDeltas = static_cast<std::size_t>(std::max<std::int64_t>(0, number(t.substr(5))));
    } else if (t.rfind("#stall=", 0) == 0) {
      script.stallAfterDeltas = static_cast<std::size_t>(std::max<std::int64_t>(0, number(t.substr(7))));
    } else if (t.rfind("#error=", 0) == 0) {
      std::string_view rest = t.substr(7);
      const auto colon = rest.find(':');
      script.errorCode = std::string(rest.substr(0, colon));
      if (colon != std::string_view::npos) {
        rest.remove_prefix(colon + 1);
        const auto second = rest.find(':');
        script.errorStatus = static_cast<int>(number(rest.substr(0, second)));
        script.errorRetry = second != std::string_view::npos && rest.substr(second + 1) == "retry";
      }
    } else if (t == "#voice") {
      script.voice = true;
    } else if (t.rfind("#voice-from=", 0) == 0) {
      script.voice = true;
      script.voiceBase = std::string(t.substr(12));
    } else if (t == "#choices") {
      script.choices = true;
    } else if (t.rfind("#speaker=", 0) == 0 && t.size() > 9) {
      script.speaker = std::string(t.substr(9));
    } else if (t.rfind("#media=", 0) == 0 && sceneMediaNamed(t.substr(7))) {
      script.media = sceneMediaNamed(t.substr(7));
    } else {
      if (!script.words.empty()) script.words += ' ';
      script.words += token;
    }
  }
  return script;
}

// The turn's text with the directives a chosen choice carries added.
Script turnScript(const json::object& body) {
  Script script = parseScript(stringMember(body, "content").value_or(""));
  if (const auto choice = stringMember(body, "choice_id")) {
    const Script chosen = parseScript(*choice);
    if (chosen.pauseMillis > 0) script.pauseMillis = chosen.pauseMillis;
    if (chosen.cutAfterDeltas) script.cutAfterDeltas = chosen.cutAfterDeltas;
    if (chosen.stallAfterDeltas) script.stallAfterDeltas = chosen.stallAfterDeltas;
    if (chosen.errorCode) {
      script.errorCode = chosen.errorCode;
      script.errorStatus = chosen.errorStatus;
      script.errorRetry = chosen.errorRetry;
    }
    script.voice = script.voice || chosen.voice;
    if (chosen.voiceBase) script.voiceBase = chosen.voiceBase;
    script.choices = script.choices || chosen.choices;
    if (chosen.media) script.media = chosen.media;
  }
  return script;
}

std::string sha256Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  std::string out;
  char hex[3];
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    out += hex;
  }
  return out;
}

json::object proceduralManifest(const std::string& sceneId, std::int64_t seed) {
  char seedHex[17];
  std::snprintf(seedHex, sizeof seedHex, "%016llx", static_cast<unsigned long long>(seed));
  json::object m;
  m["schema_version"] = 1;
  m["scene_id"] = sceneId;
  m["seed"] = seed;
  m["seed_hex"] = seedHex;
  m["composition"] =
      json::object{{"lighting", "moonlit"}, {"weather", "fog"}, {"camera", "drift"}, {"transition", "fade"}};
  m["nodes"] = json::array{json::object{{"id", "ground"},
                                        {"type", "terrain"},
                                        {"template_id", "terrain.ground"},
                                        {"z", -10},
                                        {"bounds", json::array{0, 0.6, 1, 0.4}},
                                        {"palette", json::array{"#223344"}}},
                           json::object{{"id", "fog"},
                                        {"type", "particle"},
                                        {"template_id", "particle.fog"},
                                        {"z", 9},
                                        {"bounds", json::array{0, 0, 1, 1}},
                                        {"palette", json::array{"#ccccdd"}}}};
  m["cues"] = json::array{};
  m["cost"] = json::object{{"image_video_requests", 0}, {"additional_live_ai_requests", 0}, {"frame_stream_bytes", 0}};
  m["manifest_hash"] = sha256Hex(json::serialize(m));
  return m;
}

std::vector<std::string> replyParagraphs(const json::object& body, const Script& script) {
  std::string reaction;
  if (!script.words.empty()) {
    reaction = "You say: \"" + script.words + "\". The room seems to listen.";
  } else if (auto choice = stringMember(body, "choice_id")) {
    const std::string marked = choice->substr(0, choice->find(" #"));
    reaction = "You take the path marked " + marked + ", and the lamps flicker in agreement.";
  } else if (const auto* action = body.if_contains("action"); action && action->is_object()) {
    const auto verb = stringMember(action->as_object(), "verb").value_or("wait");
    reaction = "You " + verb + ". Time folds quietly around the moment.";
  } else {
    reaction = "You wait, and the story leans closer.";
  }
  return {reaction, "Somewhere below, the foghorn answers twice, low and patient.",
          "A new page of the night turns over."};
}

// Pieces of about three words; the last one of a block completes it.
std::vector<json::object> deltasOf(const std::vector<std::string>& paragraphs) {
  std::vector<json::object> out;
  for (std::size_t b = 0; b < paragraphs.size(); ++b) {
    std::istringstream in(paragraphs[b]);
    std::vector<std::string> pieces;
    std::string word;
    std::string piece;
    int count = 0;
    while (in >> word) {
      piece += (piece.empty() && pieces.empty() ? "" : " ") + word;
      if (++count == 3) {
        pieces.push_back(std::move(piece));
        piece.clear();
        count = 0;
      }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      out.push_back(json::object{{"block_index", static_cast<std::int64_t>(b)},
                                 {"block_id", "b" + std::to_string(b + 1)},
                                 {"type", "narration"},
                                 {"text", pieces[i]},
                                 {"block_complete", i + 1 == pieces.size()}});
    }
  }
  return out;
}

// One narration line per block, at base (this server's own origin unless the script names
// another).
json::array voiceLines(const std::string& base, const std::string& suffix, std::size_t blocks) {
  json::array lines;
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::string id = "b" + std::to_string(b + 1);
    lines.push_back(json::object{{"block_id", id},
                                 {"voice_url", base + "/media/voice/" + suffix + "-" + id + ".wav"},
                                 {"voice_request_id", "voice-" + suffix + "-" + id}});
  }
  return lines;
}

// The reader's message of the turn as stored: own words as sent, a chosen option's text
// (the id's words when the option was never offered), a continue as a passive continue.
json::object readerMessage(const Session& s, const json::object& body, const std::string& id) {
  const auto* action = body.if_contains("action");
  if (action && action->is_object() && stringMember(action->as_object(), "verb") == "observe") {
    json::object m = transcriptMessage(id, "user", "", "passive_continue");
    m["action_meta"] = action->as_object();
    return m;
  }
  std::string content = stringMember(body, "content").value_or("");
  if (const auto choice = stringMember(body, "choice_id"); choice && content.empty()) {
    content = choice->substr(0, choice->find(" #"));
    for (const auto& offered : s.offeredChoices) {
      const json::object& o = offered.as_object();
      if (stringMember(o, "choice_id") == *choice) content = stringMember(o, "text").value_or(content);
    }
  }
  json::object m = transcriptMessage(id, "user", content, "user_input");
  if (action && action->is_object()) m["action_meta"] = action->as_object();
  return m;
}

StoryWorld::Turn playTurn(StoryWorld& world, Session& s, const json::object& body, const Script& script,
                          const std::string& ownBase) {
  const std::int32_t n = ++s.turns;
  const std::string suffix = s.id + "-" + std::to_string(n);
  const auto paragraphs = replyParagraphs(body, script);
  std::string prose;
  for (const auto& p : paragraphs) prose += (prose.empty() ? "" : "\n\n") + p;

  StoryWorld::Turn turn;
  turn.manifest = proceduralManifest("scene." + suffix, n);
  turn.deltas = deltasOf(paragraphs);
  json::object cinematic = sceneCinematic(script.media.value_or(sceneMediaOfTurn(n)), world.mediaOrigin);
  cinematic["visual"].as_object()["procedural_manifest"] = turn.manifest;
  if (script.voice) {
    std::string base = script.voiceBase.value_or(ownBase);
    while (!base.empty() && base.back() == '/') base.pop_back();
    cinematic["dialogue"] = voiceLines(base, suffix, paragraphs.size());
  }
  json::object user = readerMessage(s, body, "u-" + suffix);
  json::object reply =
      transcriptMessage("a-" + suffix, "assistant", prose, "scene", narrationScene(paragraphs, true, script.speaker));
  reply["cinematic"] = cinematic;
  s.offeredChoices.clear();
  if (script.choices) {
    s.offeredChoices =
        json::array{json::object{{"choice_id", "left #voice #pause=30"}, {"text", "Take the left stair"}},
                    json::object{{"choice_id", "right"}, {"text", "Take the right stair"}}};
    reply["choice_meta"] = json::object{{"choices", s.offeredChoices}};
  }
  s.messages.push_back(user);
  s.messages.push_back(reply);
  s.turnHead = "turn-" + suffix;
  world.touch(s.id);

  json::object response{
      {"content", prose}, {"role", "assistant"}, {"scene", reply.at("scene")}, {"cinematic", cinematic}};
  if (script.choices) response["choices"] = s.offeredChoices;
  turn.result = json::object{{"message", user},
                             {"response", std::move(response)},
                             {"turn_head", s.turnHead},
                             {"assistant_message_id", reply.at("message_id")}};
  return turn;
}

std::string frame(std::string_view event, const json::value& data) {
  return "event: " + std::string(event) + "\ndata: " + json::serialize(data) + "\n\n";
}

DevReply streamReply(std::vector<DevChunk> chunks, DevEnding ending = DevEnding::Complete) {
  DevReply reply;
  reply.headers.emplace_back("Content-Type", "text/event-stream; charset=utf-8");
  reply.headers.emplace_back("Cache-Control", "no-cache");
  reply.chunks = std::move(chunks);
  reply.ending = ending;
  return reply;
}

// A replayed turn is sent whole: only its first answer is cut or stalled.
DevReply streamedTurn(const StoryWorld::Turn& turn, const Script& script, bool mayCut) {
  std::vector<DevChunk> chunks;
  chunks.push_back({0, ": storyteller ready\n\n" + frame("visual_manifest", turn.manifest)});
  for (std::size_t i = 0; i < turn.deltas.size(); ++i) {
    chunks.push_back({script.pauseMillis, frame("delta", turn.deltas[i])});
    if (mayCut && script.cutAfterDeltas && i + 1 >= *script.cutAfterDeltas) {
      return streamReply(std::move(chunks), DevEnding::Cut);
    }
    if (mayCut && script.stallAfterDeltas && i + 1 >= *script.stallAfterDeltas) {
      return streamReply(std::move(chunks), DevEnding::Stall);
    }
  }
  chunks.push_back({script.pauseMillis, frame("scene", json::object{{"success", true}, {"data", turn.result}})});
  chunks.push_back({script.pauseMillis, frame("done", json::object{{"status", 200}})});
  return streamReply(std::move(chunks));
}

DevReply errorVerdict(const Script& script, bool streamed) {
  const std::string message = "The storyteller refused the turn";
  if (!streamed) return errorReply(script.errorStatus, *script.errorCode, message);
  json::object error{{"code", *script.errorCode}, {"message", message}, {"retry", script.errorRetry}};
  std::vector<DevChunk> chunks;
  chunks.push_back({0, frame("error", json::object{{"status", script.errorStatus},
                                                   {"body", json::object{{"success", false}, {"error", error}}}})});
  chunks.push_back({script.pauseMillis, frame("done", json::object{{"status", script.errorStatus}})});
  return streamReply(std::move(chunks));
}

bool wantsStream(const DevRequest& request) {
  const auto accept = request.header("Accept");
  return accept && accept->find("text/event-stream") != std::string::npos;
}

}  // namespace

void addTurnRoutes(RouteTable& routes, const std::shared_ptr<StoryWorld>& world) {
  routes.add("POST", "/api/v1/sessions/{id}/messages", [world](DevRequest& request) -> DevReply {
    auto body = jsonObjectBody(request);
    const auto requestId = body ? stringMember(*body, "request_id") : std::nullopt;
    if (!requestId || requestId->empty()) return errorReply(400, "VALIDATION_ERROR", "request_id is required");
    const bool streamed = wantsStream(request);
    const Script script = turnScript(*body);

    std::lock_guard lock(world->mutex);
    Session* s = world->session(request.pathParams.at("id"));
    if (!s) return errorReply(404, "SESSION_NOT_FOUND", "No session " + request.pathParams.at("id"));
    if (const auto done = s->confirmed.find(*requestId); done != s->confirmed.end()) {
      return streamed ? streamedTurn(done->second, script, false) : successReply(done->second.result);
    }
    if (s->status != "active") return errorReply(409, "SESSION_NOT_ACTIVE", "The session is " + s->status);
    if (const auto expected = stringMember(*body, "expected_turn_head"); expected && *expected != s->turnHead) {
      json::object error{{"code", "SESSION_TURN_STALE"}, {"message", "The session has moved on"}, {"retry", false}};
      return DevReply::json(409, json::serialize(json::object{{"success", false}, {"error", error}}));
    }
    if (script.errorCode) return errorVerdict(script, streamed);

    const StoryWorld::Turn& turn = s->confirmed[*requestId] =
        playTurn(*world, *s, *body, script, "http://" + request.header("Host").value_or("127.0.0.1"));
    return streamed ? streamedTurn(turn, script, true) : successReply(turn.result);
  });
}

}  // namespace talvora::tools::devserver
