#pragma once
// The one current state of an open session and the transcript key source. A change is a
// pure function from the old state to the new one, applied by compare-and-set, so that
// updates from interleaving tasks never overwrite each other.

#include <cstdint>
#include <functional>
#include <string>

#include "feature/session/engine/session_ui_state.hpp"
#include "platform/async/state_flow.hpp"

namespace talvora::feature::session {

// May run more than once for one update: it must be pure.
using StateFunction = std::function<SessionUiState(const SessionUiState&)>;
// How the objects of one controller change its state.
using UpdateState = std::function<void(const StateFunction&)>;

class SessionStateHolder {
 public:
  SessionStateHolder() : state_(SessionUiState{}) {}
  SessionStateHolder(const SessionStateHolder&) = delete;
  SessionStateHolder& operator=(const SessionStateHolder&) = delete;

  platform::async::StateFlow<SessionUiState> state() const { return state_.asStateFlow(); }
  SessionUiState current() const { return state_.value(); }

  // Applies f (a StateFunction or any callable of its form) to the current value and publishes the result unless
  // another update came in between, in which case it starts again from the newer value. A result equal to the current
  // value notifies nobody.
  template <class F>
  void update(const F& f) {
    state_.update([&f](const SessionUiState& s) -> SessionUiState { return f(s); });
  }

  // Publishes a value built from one read of current(), with no suspension in between.
  void replace(SessionUiState next) { state_.setValue(std::move(next)); }

  // "e0", "e1", ...; never the same twice. Not synchronised: callers run on the UI thread.
  std::string nextKey() { return "e" + std::to_string(keyCounter_++); }

 private:
  platform::async::MutableStateFlow<SessionUiState> state_;
  std::int64_t keyCounter_ = 0;  // wider than any session needs, so it never wraps
};

}  // namespace talvora::feature::session
