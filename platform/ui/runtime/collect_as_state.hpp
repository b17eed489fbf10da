#pragma once

#include <memory>
#include <source_location>

#include "platform/async/state_flow.hpp"
#include "platform/ui/runtime/remember.hpp"
#include "platform/ui/runtime/state.hpp"

namespace talvora::ui {

namespace detail {

// Identity of the shared value behind a StateFlow handle (copies share it).
template <class T>
const void* flowIdentity(const async::StateFlow<T>& flow) {
  struct Peek : async::StateFlow<T> {
    static const void* of(const async::StateFlow<T>& f) { return (f.*(&Peek::state_)).get(); }
  };
  return Peek::of(flow);
}

template <class T>
struct FlowCollector {
  FlowCollector(const async::StateFlow<T>& flow, async::Executor ex) : state(flow.value()) {
    auto target = state;
    subscription = std::make_shared<async::Subscription>(
        flow.subscribe(std::move(ex), [target](const T& v) mutable { target.setValue(v); }));
    // A change between the first read and the subscription is not lost.
    state.setValue(flow.value());
  }
  void onForgotten() {
    if (subscription) subscription->reset();
  }
  MutableState<T> state;
  std::shared_ptr<async::Subscription> subscription;
};

}  // namespace detail

// The flow's value as UI state: composition reads it and recomposes after each change.
template <class T>
State<T> collectAsState(const async::StateFlow<T>& flow, std::source_location loc = std::source_location::current()) {
  Composer& c = currentComposer();
  const void* id = detail::flowIdentity(flow);
  auto& collector = remember(
      id, [&] { return detail::FlowCollector<T>(flow, c.executor()); }, loc);
  return collector.state;
}

}  // namespace talvora::ui
