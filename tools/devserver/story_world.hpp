#pragma once
// The stand-in backend's stories and play sessions: a handful of fixture stories, three
// sessions with transcripts, and what play changes (statuses, turns, checkpoints). Route
// handlers run on the server's thread; tests may look in from theirs, so every access
// holds `mutex`.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace talvora::tools::devserver {

class StoryWorld {
 public:
  // What a confirmed turn answered with, kept by its request id so that a repeated
  // request gets the same answer without playing the turn again.
  struct Turn {
    boost::json::object manifest;
    std::vector<boost::json::object> deltas;
    boost::json::object result;
  };

  struct Session {
    std::string id;
    std::string storyId;
    std::string status = "active";
    std::vector<boost::json::object> messages;
    std::string turnHead;
    std::int32_t turns = 0;
    std::optional<boost::json::object> checkpoint;
    std::int64_t checkpointRevision = 0;
    std::vector<boost::json::object> offlineEvents;
    std::vector<bool> offlineShown;
    std::map<std::string, Turn> confirmed;  // by request id
    boost::json::array offeredChoices;      // what the last answer offered
  };

  StoryWorld();

  mutable std::mutex mutex;
  // Where the stories' media is served: this server's own origin once it listens.
  std::string mediaOrigin = "http://127.0.0.1";
  std::vector<boost::json::object> stories;  // story cards in catalogue order
  std::vector<std::string> savedStoryIds;
  std::map<std::string, Session> sessions;
  std::vector<std::string> sessionOrder;  // most recently touched first
  std::map<std::string, boost::json::object> legalDocuments;
  boost::json::object cinematicPreferences;
  std::map<std::string, std::string> sharedRecaps;  // token -> session id
  std::int32_t productReports = 0;
  std::int32_t analyticsEvents = 0;

  // The following expect `mutex` to be held.
  const boost::json::object* story(std::string_view storyId) const;
  Session* session(std::string_view sessionId);
  Session& startSession(const std::string& storyId);
  void touch(const std::string& sessionId);
  // The session as the lifecycle calls report it.
  boost::json::object sessionJson(const Session& session) const;
  // Points the covers and the seeded scenes' media at `origin` ("http://127.0.0.1:<port>").
  void serveMediaFrom(const std::string& origin);

 private:
  std::int32_t nextSession_ = 1;
};

// What a scene shows besides its words. Each names the keeper, a character with a portrait;
// `Layers` adds two drifting background layers (an opaque sky and a fog with alpha), `Still`
// the scene's still picture, `Video` its looping clip; `Portrait` has nothing else, so the
// stage falls back to the portrait; `None` names no media at all (the procedural stage only).
enum class SceneMedia { None, Layers, Still, Portrait, Video };

// "none", "layers", "still", "portrait" or "video".
std::optional<SceneMedia> sceneMediaNamed(std::string_view name);
// The media of a session's n-th turn: portrait, still, video and layers by turns (the opening
// shows the layers). The still comes after the portrait because a still stays on the stage
// until another replaces it.
SceneMedia sceneMediaOfTurn(std::int32_t n);
// The members of a scene's cinematic object that carry `media`, served from `origin`.
boost::json::object sceneCinematic(SceneMedia media, const std::string& origin);
// A story's cover, served from `origin` under "/media/covers/".
std::string coverUrl(const std::string& origin, std::string_view name);

// The opening and the storyteller's reply as transcript messages and scenes; with a speaker
// the blocks are that speaker's dialogue.
boost::json::object narrationScene(const std::vector<std::string>& paragraphs, bool canContinue,
                                   const std::optional<std::string>& speaker = std::nullopt);
boost::json::object transcriptMessage(std::string id, std::string role, std::string content, std::string type,
                                      std::optional<boost::json::object> scene = std::nullopt);

// The query of a request as decoded name and value pairs, in order ("+" stays "+").
std::vector<std::pair<std::string, std::string>> queryParameters(std::string_view query);
// The first value of a parameter.
std::optional<std::string> queryValue(std::string_view query, std::string_view name);
// A decimal integer parameter; nothing when absent or not a number.
std::optional<std::int64_t> queryInteger(std::string_view query, std::string_view name);

}  // namespace talvora::tools::devserver
