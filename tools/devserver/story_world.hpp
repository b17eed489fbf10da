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
  };

  StoryWorld();

  mutable std::mutex mutex;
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

 private:
  std::int32_t nextSession_ = 1;
};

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
