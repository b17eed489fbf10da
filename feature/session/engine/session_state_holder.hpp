#pragma once
// The one current state of an open session, the engine's record beside it and the
// transcript key source: the one place where the engine's changes (the transitions of
// session_transitions.hpp) are applied. It lives on the thread that made it, which every
// change checks; so a change needs no lock, only a guard against a state function that
// changes the state itself.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "feature/session/engine/session_ui_state.hpp"
#include "platform/async/affinity.hpp"
#include "platform/async/state_flow.hpp"

namespace talvora::feature::session {

// What the engine knows of the session besides what it shows: read by its objects, never
// published, changed only through the holder.
struct EngineRecord {
  // The head of the last load or accepted answer; known once one was set.
  std::optional<std::string> lastTurnHead;
  bool turnHeadKnown = false;
  // The transcript shown is the device's copy after a failed load.
  bool cachedTranscriptShown = false;
  // Of the messages in the transcript, from a load or an answer.
  std::set<std::string> shownMessageIds;
  bool online = true;
  // A foreground reconcile was skipped or failed and is owed.
  bool needsReconcile = false;
  // Switched on once, by the first answer that shows the referral hint.
  bool referralHintUsed = false;

  bool operator==(const EngineRecord&) const = default;
};

// A change of both the state and the record, as one transition makes it.
struct EngineStep {
  SessionUiState state;
  EngineRecord record;
  bool accepted = false;  // what the transition reports to its caller
};

// May run more than once for one update: it must be pure.
using StateFunction = std::function<SessionUiState(const SessionUiState&)>;
// A change handed on as a function, for the streamed preview and the tests.
using UpdateState = std::function<void(const StateFunction&)>;

class SessionStateHolder {
 public:
  SessionStateHolder() : state_(SessionUiState{}) {}
  SessionStateHolder(const SessionStateHolder&) = delete;
  SessionStateHolder& operator=(const SessionStateHolder&) = delete;

  platform::async::StateFlow<SessionUiState> state() const { return state_.asStateFlow(); }
  SessionUiState current() const { return state_.value(); }
  const EngineRecord& record() const {
    affinity_.check();
    return record_;
  }

  // Applies a transition with its arguments: `holder.apply(turnHeld, error, true)`.
  template <class Transition, class... Args>
  void apply(const Transition& transition, const Args&... args) {
    update([&](const SessionUiState& s) -> SessionUiState { return transition(s, args...); });
  }

  // Applies f (a StateFunction or any callable of its form) to the current value and
  // publishes the result; when f itself made a change, it runs again on the newer value,
  // so that neither is lost. A result equal to the current value notifies nobody.
  template <class F>
  void update(const F& f) {
    affinity_.check();
    for (;;) {
      const std::uint64_t seen = changes_;
      SessionUiState next = f(state_.value());
      if (changes_ != seen) continue;
      replace(std::move(next));
      return;
    }
  }

  // Applies a transition of the record alone: `holder.applyToRecord(turnHeadRead, head)`.
  template <class Transition, class... Args>
  void applyToRecord(const Transition& transition, const Args&... args) {
    affinity_.check();
    record_ = transition(static_cast<const EngineRecord&>(record_), args...);
  }

  // Applies a transition of both the state and the record and returns what it reports;
  // run again, as update runs f, when it changed the state itself.
  template <class Transition, class... Args>
  bool step(const Transition& transition, const Args&... args) {
    affinity_.check();
    for (;;) {
      const std::uint64_t seen = changes_;
      EngineStep next = transition(state_.value(), static_cast<const EngineRecord&>(record_), args...);
      if (changes_ != seen) continue;
      record_ = std::move(next.record);
      replace(std::move(next.state));
      return next.accepted;
    }
  }

  // Publishes a value built from one read of current(), with no suspension in between.
  void replace(SessionUiState next) {
    affinity_.check();
    ++changes_;
    state_.setValue(std::move(next));
  }

  // "e0", "e1", ...; never the same twice.
  std::string nextKey() {
    affinity_.check();
    return "e" + std::to_string(keyCounter_++);
  }

 private:
  platform::async::ThreadAffinity affinity_;
  platform::async::MutableStateFlow<SessionUiState> state_;
  EngineRecord record_;
  std::uint64_t changes_ = 0;    // of the state, for the guard of update and step
  std::int64_t keyCounter_ = 0;  // wider than any session needs, so it never wraps
};

}  // namespace talvora::feature::session
