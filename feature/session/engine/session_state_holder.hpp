#pragma once
// The one current state of an open session and the transcript key source: the one place
// where the engine's changes (the transitions of session_transitions.hpp) are applied.
// It lives on the thread that made it, which every change checks; so a change needs no
// lock, only a guard against a state function that changes the state itself.

#include <cstdint>
#include <functional>
#include <string>

#include "feature/session/engine/session_ui_state.hpp"
#include "platform/async/affinity.hpp"
#include "platform/async/state_flow.hpp"

namespace talvora::feature::session {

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
  std::uint64_t changes_ = 0;    // of the state, for update's guard
  std::int64_t keyCounter_ = 0;  // wider than any session needs, so it never wraps
};

}  // namespace talvora::feature::session
