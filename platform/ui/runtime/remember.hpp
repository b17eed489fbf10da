#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <source_location>
#include <type_traits>
#include <utility>

#include "platform/ui/runtime/composer.hpp"
#include "platform/ui/runtime/state.hpp"

namespace talvora::ui {

namespace detail {

template <class T>
concept ForgetAware = requires(T& t) {
  t.onForgotten();
};

template <class T>
struct ValueSlot final : Slot {
  template <class... A>
  explicit ValueSlot(A&&... a) : value(std::forward<A>(a)...) {}
  void onForgotten() override {
    if constexpr (ForgetAware<T>) value.onForgotten();
  }
  T value;
};

template <class K, class T>
struct KeyedValueSlot final : Slot {
  KeyedValueSlot(K k, T v) : key(std::move(k)), value(std::move(v)) {}
  void onForgotten() override {
    if constexpr (ForgetAware<T>) value.onForgotten();
  }
  K key;
  T value;
};

}  // namespace detail

// The value init() made when this call site first ran; kept while the call stays in the
// composition and dropped when it leaves.
template <class F>
requires std::invocable<F&>
auto& remember(F&& init, std::source_location loc = std::source_location::current()) {
  using T = std::decay_t<std::invoke_result_t<F&>>;
  Composer& c = currentComposer();
  c.startGroup(keyOf(loc));
  auto& g = c.currentGroup();
  auto* s = dynamic_cast<detail::ValueSlot<T>*>(g.slot.get());
  if (!s) {
    auto fresh = std::make_unique<detail::ValueSlot<T>>(init());
    s = fresh.get();
    c.replaceSlot(std::move(fresh));
  }
  c.endGroup();
  return s->value;
}

// As remember, but made anew (and the old value forgotten) whenever key differs from the
// key of the previous pass. Several keys: pass a std::tuple.
template <class K, class F>
requires(std::invocable<F&>&& std::equality_comparable<K>) auto& remember(
    const K& key, F&& init, std::source_location loc = std::source_location::current()) {
  using T = std::decay_t<std::invoke_result_t<F&>>;
  Composer& c = currentComposer();
  c.startGroup(keyOf(loc));
  auto& g = c.currentGroup();
  auto* s = dynamic_cast<detail::KeyedValueSlot<K, T>*>(g.slot.get());
  if (!s || !(s->key == key)) {
    auto fresh = std::make_unique<detail::KeyedValueSlot<K, T>>(key, init());
    s = fresh.get();
    c.replaceSlot(std::move(fresh));
  }
  c.endGroup();
  return s->value;
}

template <class... K>
auto keys(const K&... k) {
  return std::tuple<std::decay_t<K>...>(k...);
}

// A state that always holds the value of the latest composition, for long-running effects
// that must call the newest callback without restarting.
template <class T>
State<T> rememberUpdatedState(T value, std::source_location loc = std::source_location::current()) {
  auto& state = remember([&] { return MutableState<T>(value); }, loc);
  state.setValue(std::move(value));
  return state;
}

}  // namespace talvora::ui
