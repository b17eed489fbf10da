#pragma once
// What the session engine's tests share: a reach into the controller's own functions, an
// in-memory transcript store, a controller over the scripted fake transport on virtual
// time, and builders of messages, scenes and turn results.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/model/message_records.hpp"
#include "core/model/turn_result.hpp"
#include "core/network/api_exception.hpp"
#include "feature/session/engine/session_player_controller.hpp"
#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/json/json_parser.hpp"
#include "tests/feature/session/fake_session_transport.hpp"

namespace talvora::feature::session {

struct SessionPlayerControllerProbe {
  static void update(SessionPlayerController& c, StateFunction f) { c.updateState(f); }
  static void seed(SessionPlayerController& c, const SessionUiState& s) {
    c.updateState([&](const SessionUiState&) { return s; });
  }
  static std::string nextKey(SessionPlayerController& c) { return c.nextKey(); }
  static platform::async::Task<void> passiveContinue(SessionPlayerController& c, bool autoplay) {
    return c.passiveContinueRequested(autoplay);
  }
  static bool applyTurn(SessionPlayerController& c, const core::model::TurnResultDto& r) { return c.applyTurn(r); }
  static const SessionLoader& loader(const SessionPlayerController& c) { return c.loader_; }
  // One load of the loader itself, online and without unchanged detection.
  static platform::async::Task<ForegroundReconcileResult> loadOnce(SessionPlayerController& c) {
    return c.loader_.load(true, false);
  }
  static const SessionLifecycleCoordinator& lifecycle(const SessionPlayerController& c) { return c.lifecycle_; }
  static const StoryPlaybackCheckpointCoordinator& checkpoint(const SessionPlayerController& c) {
    return c.checkpoint_;
  }
  static TurnCoordinator& turns(SessionPlayerController& c) { return c.turns_; }
  static SessionSupplementLoader& supplements(SessionPlayerController& c) { return c.supplements_; }
};

namespace testing {

using core::model::MessageDto;
using core::model::TurnResultDto;

// The device copy in memory; reads and clears may be made to fail.
class MemoryTranscriptStore : public TranscriptStore {
 public:
  std::map<std::string, std::vector<MessageDto>> saved;
  bool failReads = false;
  bool failSaves = false;
  int clears = 0;

  platform::async::Task<std::vector<MessageDto>> cached(std::string sessionId) override {
    if (failReads) throw std::runtime_error("disk unreadable");
    co_return saved[sessionId];
  }
  void clear(const std::string& sessionId) override {
    ++clears;
    saved.erase(sessionId);
  }
  platform::async::Task<void> save(std::string sessionId, std::vector<MessageDto> messages) override {
    if (failSaves) throw std::runtime_error("disk full");
    saved[sessionId] = std::move(messages);
    co_return;
  }
};

// A scene that keeps the scene rules: one that cannot continue has ended the story.
inline StorySceneDto sceneOf(const std::string& text, bool canContinue = true) {
  StorySceneDto scene;
  scene.schemaVersion = 1;
  scene.blocks = {{"b1", "narration", text, std::nullopt, std::nullopt, std::nullopt}};
  scene.interaction.canContinue = canContinue;
  if (!canContinue) scene.interaction.stopReason = "story_complete";
  return scene;
}

inline std::optional<platform::json::JsonObject> jsonObject(std::string_view text) {
  return platform::json::JsonObject(platform::json::parseJson(text));
}

inline MessageDto userMessage(std::string id, std::string text) {
  return MessageDto{
      .messageId = std::move(id), .role = "user", .content = std::move(text), .messageType = "user_input"};
}

inline MessageDto sceneMessage(std::string id, const std::string& text) {
  return MessageDto{
      .messageId = std::move(id), .role = "assistant", .content = text, .messageType = "scene", .scene = sceneOf(text)};
}

inline TurnResultDto answer(const std::string& text, std::string turnHead = "head-2", std::string assistantId = "a-2") {
  TurnResultDto r;
  r.response = core::model::TurnResponseBodyDto{.content = text, .scene = sceneOf(text, true)};
  r.turnHead = std::move(turnHead);
  r.assistantMessageId = std::move(assistantId);
  return r;
}

inline AppError apiError(std::string code, std::int32_t status, std::optional<bool> retry = std::nullopt) {
  return AppError::Api{std::move(code), "refused", status, retry};
}

// A controller over the fake transport and an in-memory store, on virtual time.
struct Engine {
  std::shared_ptr<FakeSessionTransport> transport = std::make_shared<FakeSessionTransport>();
  std::shared_ptr<MemoryTranscriptStore> store = std::make_shared<MemoryTranscriptStore>();
  platform::async::testing::VirtualTimeLoop loop;
  SessionPlayerController controller{
      "sess-1", transport, store, "https://media.example",
      []() -> platform::async::Task<std::optional<std::string>> { co_return "Bearer t"; }};

  SessionUiState state() const { return controller.state().value(); }

  // A whole player snapshot of an active session with this page.
  void serve(std::vector<MessageDto> messages, std::optional<std::string> turnHead = "head-1",
             std::string status = "active") {
    CoherentPlayerSnapshot snapshot;
    snapshot.session.status = std::move(status);
    snapshot.messages.messages = std::move(messages);
    snapshot.messages.turnHead = std::move(turnHead);
    snapshot.latestAssistantMessageId = "a-1";
    transport->onPlayerSnapshot =
        [snapshot](const FakeSessionTransport::Call&) -> platform::async::Task<CoherentPlayerSnapshot> {
      co_return snapshot;
    };
  }
  // A session that is loaded, active and idle.
  void open(std::vector<MessageDto> messages = {userMessage("u-1", "Hello"), sceneMessage("a-1", "The door opens.")}) {
    serve(std::move(messages));
    loop.run(controller.load());
    transport->calls.clear();
  }
};

}  // namespace testing
}  // namespace talvora::feature::session
