/*
 * Stands in for the backend one call at a time. A backend member first notes its call, then waits
 * on the shared gate, and only then reads its answer from a public field or a hook. Because of
 * that order, a call that the gate holds up or makes fail is still on record, and a gate can
 * change the answer before it is read. The two submit members share one answering function, while
 * replays also update the list of parked turns. State lasts as long as the object; clearing the
 * calls resets nothing else.
 */
#pragma once
// A session transport for the engine's tests: records every call (member name and the
// session id or first argument) and answers from hooks the test sets, with empty answers
// by default.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feature/session/engine/session_transport.hpp"

namespace talvora::feature::session::testing {

class FakeSessionTransport : public SessionTransport {
 public:
  struct Call {
    // The name of the member function, which lets a hook shared by several members tell who is
    // calling.
    std::string member;
    std::vector<std::string> args;
    bool operator==(const Call&) const = default;
  };

  std::vector<Call> calls;
  bool durable = true;
  // As the outbox does, an answer the turn's check calls earlier is no confirmation: the
  // turn fails as a network fault and stays parked.
  bool honoursEarlierAnswerCheck = true;
  // Runs at the start of every member; may suspend or throw to stand for the backend.
  std::function<Task<void>(const Call&)> before;
  // Serves both submit and submitStreaming. Plain submit passes a default-made listener, so a hook
  // that sends updates must allow for that.
  std::function<Task<TurnResult>(const Call&, const TurnStreamListener&)> onSubmit;
  // While this is unset, playerSnapshot answers with no snapshot at all, not with an empty one.
  std::function<Task<CoherentPlayerSnapshot>(const Call&)> onPlayerSnapshot;
  // Answers of the other reads; empty by default.
  SessionSnapshot snapshot;
  core::model::MessagesPageDto page;
  std::optional<core::model::IntroDto> intro;
  // Not used up by a replay: the same results come back each time until the test changes them.
  std::vector<TurnResult> pending;  // what every replayPending answers
  // The turns parked on the device; a replay with one result per turn takes away those
  // it confirmed.
  std::vector<core::model::TurnRequestDto> parked;
  bool statusAnswer = true;  // pause, resume, end
  std::optional<core::model::RecapDto> recapAnswer;
  std::optional<core::model::ProgressDto> progressAnswer;
  std::vector<core::model::OfflineEventsDto> offlinePages;  // one per call, then none
  std::optional<core::model::WorldClockDto> worldClockAnswer;
  std::optional<core::model::TravelDto> travelAnswer;
  std::optional<core::model::SidebarStateDto> sidebarAnswer;
  std::optional<core::model::RulesPanelDto> rulesPanelAnswer;

  // The members called, in order.
  std::vector<std::string> members() const {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.member);
    return out;
  }
  std::size_t count(std::string_view member) const {
    std::size_t n = 0;
    // The comparison binds tighter than the conditional, so each matching call adds 1 and any
    // other adds 0.
    for (const Call& c : calls) n += c.member == member ? 1 : 0;
    return n;
  }

  bool supportsDurableTurnRecovery() const override { return durable; }

  Task<SessionSnapshot> sessionSnapshot(std::string sessionId) override {
    const Call call = note("sessionSnapshot", {sessionId});
    co_await gate(call);
    co_return snapshot;
  }
  Task<std::optional<CoherentPlayerSnapshot>> playerSnapshot(std::string sessionId) override {
    const Call call = note("playerSnapshot", {sessionId});
    co_await gate(call);
    // Checked after the gate, so a hook set while the call was waiting is still used.
    if (!onPlayerSnapshot) co_return std::nullopt;
    co_return co_await onPlayerSnapshot(call);
  }
  Task<bool> pause(std::string sessionId) override {
    const Call call = note("pause", {sessionId});
    co_await gate(call);
    co_return statusAnswer;
  }
  Task<bool> resume(std::string sessionId) override {
    const Call call = note("resume", {sessionId});
    co_await gate(call);
    co_return statusAnswer;
  }
  Task<bool> end(std::string sessionId) override {
    const Call call = note("end", {sessionId});
    co_await gate(call);
    co_return statusAnswer;
  }
  Task<core::model::MessagesPageDto> messages(std::string sessionId) override {
    const Call call = note("messages", {sessionId});
    co_await gate(call);
    co_return page;
  }
  Task<void> synchronizeTurnHead(std::string sessionId, std::optional<std::string> turnHead) override {
    const Call call = note("synchronizeTurnHead", {sessionId, turnHead.value_or("<none>")});
    co_await gate(call);
  }
  Task<std::optional<core::model::IntroDto>> introPayload(std::string sessionId) override {
    const Call call = note("introPayload", {sessionId});
    co_await gate(call);
    co_return intro;
  }
  Task<TurnResult> submit(std::string sessionId, std::optional<std::string> content,
                          std::optional<std::string> choiceId,
                          std::optional<core::model::TurnActionDto> action) override {
    const Call call = note("submit", turnArgs(sessionId, content, choiceId, action));
    co_await gate(call);
    // The plain form has nobody to stream to, but the shared answer function needs a listener.
    const TurnStreamListener none;
    co_return co_await answer(call, none);
  }
  Task<TurnResult> submitStreaming(std::string sessionId, std::optional<std::string> content,
                                   std::optional<std::string> choiceId,
                                   std::optional<core::model::TurnActionDto> action, TurnStreamListener onUpdate,
                                   EarlierAnswerCheck isEarlierAnswer) override {
    const Call call = note("submitStreaming", turnArgs(sessionId, content, choiceId, action));
    co_await gate(call);
    // The hook runs to its end before the check below, so the listener may already have had
    // updates from an answer that is then turned into a failure.
    TurnResult result = co_await answer(call, onUpdate);
    // The success test must come before std::get, which throws when the result holds a failure. An
    // empty check function is skipped.
    if (honoursEarlierAnswerCheck && isEarlierAnswer && result.isSuccess() &&
        isEarlierAnswer(std::get<TurnResult::Success>(result).value)) {
      co_return TurnResult(TurnResult::Failure{AppError::Network{}});
    }
    co_return result;
  }
  Task<std::vector<TurnResult>> replayPending(std::string sessionId) override {
    const Call call = note("replayPending", {sessionId});
    co_await gate(call);
    // Results and turns are paired by index, so this runs only when there are equally many. With
    // turns A and B parked and the results success and failure, only B stays. A second replay then
    // finds two results for one turn and leaves B alone.
    if (pending.size() == parked.size()) {
      std::vector<core::model::TurnRequestDto> left;
      for (std::size_t i = 0; i < parked.size(); ++i) {
        if (!pending[i].isSuccess()) left.push_back(parked[i]);
      }
      parked = std::move(left);
    }
    // The caller gets all the results, including those whose turns were just removed.
    co_return pending;
  }
  // Not recorded among the calls: it reads the device, not the backend.
  Task<std::vector<core::model::TurnRequestDto>> parkedTurns(std::string) override { co_return parked; }
  Task<std::optional<core::model::PlaybackCheckpointResponseDto>> savePlaybackCheckpoint(
      std::string sessionId, core::model::PlaybackCheckpointWriteDto checkpoint) override {
    // Of the whole checkpoint only the cue id is recorded, and the answer is always empty.
    const Call call = note("savePlaybackCheckpoint", {sessionId, checkpoint.cueId});
    co_await gate(call);
    co_return std::nullopt;
  }
  Task<void> trackStoryEvent(std::string sessionId, std::string eventType, std::optional<std::string> detail) override {
    const Call call = note("trackStoryEvent", {sessionId, eventType, detail.value_or("<none>")});
    co_await gate(call);
  }
  Task<void> trackMusicFirstAudio(std::string sessionId, std::int64_t startupMs, std::string mood) override {
    const Call call = note("trackMusicFirstAudio", {sessionId, std::to_string(startupMs), mood});
    co_await gate(call);
  }
  Task<void> trackVoicePlayback(core::model::VoicePlaybackEvent event) override {
    // The event carries no separate session id argument, so here the first recorded argument is
    // the event type.
    const Call call = note("trackVoicePlayback", {event.eventType, event.voiceRequestId});
    co_await gate(call);
  }
  Task<std::optional<core::model::ProgressDto>> progress(std::string sessionId) override {
    const Call call = note("progress", {sessionId});
    co_await gate(call);
    co_return progressAnswer;
  }
  Task<std::optional<core::model::SidebarStateDto>> sidebarState(std::string sessionId) override {
    const Call call = note("sidebarState", {sessionId});
    co_await gate(call);
    co_return sidebarAnswer;
  }
  Task<std::optional<core::model::RecapDto>> recap(std::string sessionId) override {
    const Call call = note("recap", {sessionId});
    co_await gate(call);
    co_return recapAnswer;
  }
  Task<std::optional<core::model::RulesPanelDto>> rulesPanel(std::string sessionId) override {
    const Call call = note("rulesPanel", {sessionId});
    co_await gate(call);
    co_return rulesPanelAnswer;
  }
  Task<std::optional<core::model::WorldClockDto>> worldClock(std::string sessionId) override {
    const Call call = note("worldClock", {sessionId});
    co_await gate(call);
    co_return worldClockAnswer;
  }
  Task<std::optional<core::model::OfflineEventsDto>> offlineEvents(std::string sessionId) override {
    const Call call = note("offlineEvents", {sessionId});
    co_await gate(call);
    // Each served page moves the index on by one: with two pages, calls one and two get them in
    // order and the third gets nothing. A gate that throws uses up no page, because the index
    // moves only afterwards.
    if (offlineServed_ >= offlinePages.size()) co_return std::nullopt;
    co_return offlinePages[offlineServed_++];
  }
  Task<std::optional<core::model::TravelDto>> travel(std::string sessionId) override {
    const Call call = note("travel", {sessionId});
    co_await gate(call);
    co_return travelAnswer;
  }

 private:
  // Always gives four arguments in a fixed order: session, content, choice, action. An action is
  // written as verb and target, so verb go with target inn becomes "go>inn", and without a target
  // "go>".
  static std::vector<std::string> turnArgs(const std::string& sessionId, const std::optional<std::string>& content,
                                           const std::optional<std::string>& choiceId,
                                           const std::optional<core::model::TurnActionDto>& action) {
    return {sessionId, content.value_or("<none>"), choiceId.value_or("<none>"),
            action ? action->verb + ">" + action->toLocationId.value_or("") : "<none>"};
  }

  // Named apart from the awaits: two-step await (platform/async/task.hpp).
  Call note(std::string member, std::vector<std::string> args) {
    calls.push_back({std::move(member), std::move(args)});
    // Returns a copy, because another call noted while this one is suspended may make the vector
    // move its elements, or a test may clear it.
    return calls.back();
  }
  // Takes the call by value so that the coroutine keeps its own copy for as long as the hook is
  // suspended. An exception from the hook reaches the awaiting member, which then gives no answer.
  Task<void> gate(Call call) {
    if (before) co_await before(call);
  }

  // The index of the next offline page; it never goes back, even if the test replaces the pages.
  std::size_t offlineServed_ = 0;

  Task<TurnResult> answer(Call call, TurnStreamListener onUpdate) {
    if (onSubmit) co_return co_await onSubmit(call, onUpdate);
    // The default success has no response and no scene. The controller's applyTurn rejects such a
    // result, so a test that needs an accepted turn has to set onSubmit.
    co_return TurnResult(TurnResult::Success{core::model::TurnResultDto{}});
  }
};

}  // namespace talvora::feature::session::testing
