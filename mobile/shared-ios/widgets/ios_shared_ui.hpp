#pragma once
// The widgets every data screen shares: the title row, section headings, the empty-list
// text, the progress indicator and the keyed loader with its error view and retry.

#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "mobile/shared-ios/resources/res.hpp"
#include "platform/async/cancellation.hpp"
#include "platform/async/capture.hpp"
#include "platform/ui/layout/modifier.hpp"
#include "platform/ui/resources/resources.hpp"
#include "platform/ui/runtime/composer.hpp"
#include "platform/ui/runtime/effects.hpp"
#include "platform/ui/runtime/remember.hpp"
#include "platform/ui/runtime/state.hpp"
#include "platform/ui/text/text_style.hpp"

namespace talvora::shared::ios {

namespace async = ::talvora::platform::async;
using Loc = std::source_location;

// The title row of a data screen: the title at the start, a refresh button at the end.
void ScreenTitle(const ui::StringResource& title, std::function<void()> action, Loc loc = Loc::current());

// A heading inside a screen.
void SectionTitle(const ui::StringResource& title, Loc loc = Loc::current());

// The text of a list without rows, with 20 dp above and below inside the caller's modifier.
void EmptyMessage(const ui::StringResource& text, ui::Modifier modifier = {}, Loc loc = Loc::current());

// An indeterminate progress indicator in the middle of the available space.
void Loading(Loc loc = Loc::current());

// The secondary facts of a card in one line, in the on-surface-variant colour and the given
// style; the parts that are absent are left out, so the line may be empty. Right to left,
// the parts keep the layout's order whatever script each is in.
void DetailLine(const std::vector<std::optional<std::string>>& parts, ui::TextStyle style = {},
                Loc loc = Loc::current());
// The present parts joined with " · "; isolated, each part is a direction isolate of its
// own, so that the separators between them follow the paragraph's direction.
std::string joinDetails(const std::vector<std::optional<std::string>>& parts, bool isolated = false);

// The label of a session's, story's, world's or subscription's status word in the current
// language; nothing for an empty word. Reads the current locale, so call it while composing.
std::optional<std::string> statusLabel(std::string_view status);

namespace detail {

// What the error view says for a failed load: the failure's own message when it has one
// that is not blank, else the generic text.
std::string loadFailureText(const std::exception_ptr& failure, const std::string& genericText);

// The error text in the error colour above a retry button.
void LoadableError(const std::string& message, std::function<void()> retry, Loc loc = Loc::current());

// The loader's frame: the caller's modifier, then the whole available space.
void LoadableFrame(const ui::Modifier& modifier, const ui::Content& content, Loc loc = Loc::current());

template <class T>
struct LoadableState {
  ui::MutableState<std::optional<T>> value;
  ui::MutableState<std::optional<std::string>> error;
  ui::MutableState<std::int32_t> reloads;
};

template <class A>
struct TaskValue;
template <class T>
struct TaskValue<async::Task<T>> {
  using type = T;
};

}  // namespace detail

// Runs loader when it first shows and again whenever key or the reload counter changes (a
// new run cancels the one still running), and shows Loading while there is nothing to show,
// the error view while the last load failed, else content(value, reload). A reload keeps
// the current value on screen while it runs. State lives per key: a new key starts over.
template <class K, class F, class C>
requires std::equality_comparable<K> && std::copy_constructible<K> && std::invocable<F&>
void Loadable(const K& key, F loader, ui::Modifier modifier, C content, Loc loc = Loc::current()) {
  using T = typename detail::TaskValue<std::invoke_result_t<F&>>::type;
  ui::Composer& composer = ui::currentComposer();
  composer.startGroup(ui::keyOf(loc));
  auto& state = ui::remember(key, [] {
    return detail::LoadableState<T>{ui::mutableStateOf(std::optional<T>()),
                                    ui::mutableStateOf(std::optional<std::string>()),
                                    ui::mutableStateOf(std::int32_t{0})};
  });
  // The generic text in the language of the latest composition, for a failure that ends later.
  auto genericText = ui::rememberUpdatedState(ui::stringResource(resources::Res::string::error_generic()));
  std::function<void()> reload = [reloads = state.reloads]() mutable {
    // Wraps instead of overflowing: only a change matters.
    reloads.update([](std::int32_t n) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(n) + 1u); });
  };
  ui::LaunchedEffect(ui::keys(key, state.reloads.value()), [state, loader, genericText]() mutable -> async::Task<void> {
    state.error.setValue(std::nullopt);
    auto outcome = co_await async::capture(loader());
    // A load that ends after it was replaced or left the screen changes nothing.
    if (co_await async::isCancelled()) co_return;
    if (outcome.succeeded())
      state.value.setValue(std::move(outcome).value());
    else
      state.error.setValue(detail::loadFailureText(outcome.failure(), genericText.value()));
  });
  const std::optional<std::string>& error = state.error.value();
  const std::optional<T>& value = state.value.value();
  detail::LoadableFrame(modifier, [&] {
    if (error)
      detail::LoadableError(*error, reload);
    else if (value)
      content(*value, reload);
    else
      Loading();
  });
  composer.endGroup();
}

template <class K, class F, class C>
requires std::equality_comparable<K> && std::copy_constructible<K> && std::invocable<F&>
void Loadable(const K& key, F loader, C content, Loc loc = Loc::current()) {
  Loadable(key, std::move(loader), ui::Modifier(), std::move(content), loc);
}

}  // namespace talvora::shared::ios
