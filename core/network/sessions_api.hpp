#pragma once
// The play-session endpoint group: lifecycle, turns, the player's reads and checkpoint,
// offline events, side calls and analytics events, each one exchange on the client it
// was built with (the authenticated one). Holds no state, so calls may overlap freely.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/model/message_records.hpp"
#include "core/model/offline_events.hpp"
#include "core/model/playback_checkpoint.hpp"
#include "core/model/player_snapshot.hpp"
#include "core/model/progress_records.hpp"
#include "core/model/recap_records.hpp"
#include "core/model/rules_panel.hpp"
#include "core/model/session_records.hpp"
#include "core/model/sidebar_state.hpp"
#include "core/model/travel_records.hpp"
#include "core/model/turn_intro.hpp"
#include "core/model/turn_request.hpp"
#include "core/model/turn_result.hpp"
#include "core/model/world_clock.hpp"
#include "core/network/turn_stream.hpp"
#include "platform/async/task.hpp"
#include "platform/http/http_client.hpp"
#include "platform/http/http_request.hpp"
#include "platform/json/json_element.hpp"

namespace talvora::core::network {

class SessionsApi final {
 public:
  template <class T>
  using Task = platform::async::Task<T>;
  using JsonObject = platform::json::JsonObject;

  // Request and socket limits of the session read, the player's reads, the checkpoint
  // save and the offline events; the connect limit stays the client's.
  static constexpr platform::http::HttpTimeouts playerReadDeadline{
      .connectMillis = std::nullopt, .requestMillis = 15000, .socketMillis = 15000};

  explicit SessionsApi(std::shared_ptr<platform::http::HttpClient> client) : client_(std::move(client)) {}

  // Lifecycle.
  Task<JsonObject> create(JsonObject fields) const;
  Task<JsonObject> start(JsonObject fields) const;
  Task<model::SessionDto> startForStory(std::string storyId) const;
  Task<model::SessionDto> get(std::string sessionId) const;
  Task<JsonObject> pause(std::string sessionId) const;
  Task<JsonObject> resume(std::string sessionId) const;
  // Resumes the session on the server only when its status is exactly "paused"; returns
  // the id it was given.
  Task<std::string> prepareForPlayerNavigation(std::string sessionId, std::string status) const;
  Task<JsonObject> end(std::string sessionId) const;
  Task<model::IntroDto> intro(std::string sessionId) const;
  Task<model::SessionDto> startUpdatedVersionRun(std::string sessionId) const;

  // Turns. Neither retries nor checks the scene: the outbox does both.
  Task<model::TurnResultDto> sendTurn(std::string sessionId, model::TurnRequestDto request) const;
  // Asks for an event stream; an answer that is not one is read as a plain JSON answer,
  // without calling the callbacks.
  Task<model::TurnResultDto> sendTurnStream(std::string sessionId, model::TurnRequestDto request,
                                            TurnDeltaCallback onDelta, VisualManifestCallback onVisualManifest) const;
  Task<model::TurnResultDto> sendTurnStream(std::string sessionId, model::TurnRequestDto request,
                                            TurnDeltaCallback onDelta) const;

  // The player's reads and checkpoint.
  Task<model::MessagesPageDto> messages(std::string sessionId, std::int32_t limit, std::int32_t skip, bool tail) const;
  Task<model::PlayerSnapshotDto> playerSnapshot(std::string sessionId, std::int32_t limit) const;
  Task<model::PlaybackCheckpointResponseDto> savePlaybackCheckpoint(std::string sessionId,
                                                                    model::PlaybackCheckpointWriteDto request) const;
  Task<model::SessionProgressResponseDto> progress(std::string sessionId) const;
  Task<model::SidebarStateDto> sidebarState(std::string sessionId) const;
  Task<model::RecapDto> recap(std::string sessionId) const;
  Task<model::RulesPanelResponseDto> rulesPanel(std::string sessionId) const;
  Task<model::WorldClockDto> worldClock(std::string sessionId) const;
  Task<model::TravelDto> travel(std::string sessionId) const;

  // Offline events and side calls.
  Task<model::OfflineEventsDto> offlineEvents(std::string sessionId, bool markShown) const;
  Task<JsonObject> markOfflineEventsShown(std::string sessionId, JsonObject fields) const;
  Task<JsonObject> journal(std::string sessionId) const;
  Task<JsonObject> party(std::string sessionId) const;
  Task<JsonObject> rules(std::string sessionId) const;
  Task<JsonObject> state(std::string sessionId) const;
  Task<JsonObject> hint(std::string sessionId) const;
  Task<JsonObject> shareRecap(std::string sessionId) const;
  Task<JsonObject> publicRecap(std::string token) const;

  // Analytics events; the answer's data is dropped.
  Task<void> trackStoryEvent(std::string eventType, std::string sessionId, std::optional<std::string> detail) const;
  Task<void> trackMusicFirstAudio(std::string sessionId, std::int64_t startupMs, std::string mood) const;
  Task<void> trackVoicePlayback(std::string eventType, std::string voiceRequestId, std::int32_t lineOrdinal,
                                std::int32_t retryOrdinal, std::string cacheHint, std::string cacheResult,
                                std::optional<std::int32_t> httpStatus, std::string statusClass, std::string errorClass,
                                std::string reason, std::optional<std::int64_t> startupMs,
                                std::optional<std::int64_t> interLineGapMs, std::optional<std::int64_t> playedMs,
                                std::optional<double> completionRatio, std::optional<bool> queueRetained) const;

 private:
  std::shared_ptr<platform::http::HttpClient> client_;
};

}  // namespace talvora::core::network
