/*
 * Lists the reader's sessions and reopens the one that is tapped. Loadable fetches the sessions,
 * each row becomes a SessionCard, and tapOf builds that row's tap handler. All cards share one
 * OpeningState: a tap writes the row's id there, which disables every card until the opening ends,
 * and the coroutine either passes the route to onRoute or leaves the failure for the matching card
 * to show.
 */
#include "mobile/shared-ios/screens/reader/session_list_screen.hpp"

#include <optional>
#include <string>
#include <utility>

#include "mobile/shared-ios/resources/res.hpp"
#include "mobile/shared-ios/widgets/ios_shared_ui.hpp"
#include "mobile/shared-ios/widgets/keyed_items.hpp"
#include "platform/async/capture.hpp"
#include "platform/text/whitespace.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/lazy/lazy_list.hpp"
#include "platform/ui/material/components.hpp"
#include "platform/ui/material/text.hpp"
#include "platform/ui/material/theme.hpp"
#include "platform/ui/resources/resources.hpp"
#include "platform/ui/runtime/effects.hpp"
#include "platform/ui/runtime/remember.hpp"
#include "platform/ui/runtime/state.hpp"

namespace talvora::shared::ios {

using resources::Res;
using ui::operator""_dp;
namespace text = platform::text;

namespace {

// One opening at most is recorded for the whole list. failedId and failureMessage are set and
// cleared together, so a message belongs to the row named beside it. Tap handlers hold copies of
// this struct, which works because a copied MutableState still writes to the state it was copied
// from.
struct OpeningState {
  ui::MutableState<std::optional<std::string>> openingId;
  ui::MutableState<std::optional<std::string>> failedId;
  ui::MutableState<std::optional<std::string>> failureMessage;
};

void SessionCard(const UiSession& row, const OpeningState& state, std::function<void()> onTap,
                 std::source_location loc = std::source_location::current()) {
  const std::optional<std::string>& openingId = state.openingId.value();
  ui::Card(
      {.modifier = ui::Modifier().fillMaxWidth(), .onClick = std::move(onTap), .enabled = !openingId.has_value()},
      [&] {
        ui::Column(
            {.modifier = ui::Modifier().padding(16_dp), .verticalArrangement = ui::Arrangement::spacedBy(4_dp)}, [&] {
              ui::Text(text::isBlank(row.title, text::kUnicodeWhiteSpace)
                           ? ui::stringResource(Res::string::value_untitled_story())
                           : row.title,
                       {.fontWeight = ui::FontWeight::Bold(), .style = ui::theme::typography().titleMedium});
              DetailLine(
                  {statusLabel(row.status),
                   row.started ? std::optional(ui::stringResource(Res::string::session_in_progress())) : std::nullopt});
              // An empty optional never equals a string, so no row matches while nothing is
              // opening. The match is by id, so rows that repeat an id show the same text.
              if (openingId == row.id) ui::Text(ui::stringResource(Res::string::action_opening()));
              if (state.failedId.value() == row.id)
                ui::Text(state.failureMessage.value().value_or(""), {.color = ui::theme::colorScheme().error});
            });
      },
      loc);
}

}  // namespace

void SessionListScreen(AppSession& session, RouteHandler onRoute, std::source_location loc) {
  ui::group(
      [&] {
        OpeningState& state = ui::remember([] {
          return OpeningState{ui::mutableStateOf(std::optional<std::string>()),
                              ui::mutableStateOf(std::optional<std::string>()),
                              ui::mutableStateOf(std::optional<std::string>())};
        });
        // Keeps the error text of the latest pass, so a failure that arrives after a language
        // change is not reported in the old language.
        auto genericText = ui::rememberUpdatedState(ui::stringResource(Res::string::error_generic()));
        ui::CoroutineScope& scope = ui::rememberCoroutineScope();
        AppSession* facade = &session;

        // The tap marks the opening before anything else, so that a second tap before the
        // next frame, on any card, finds it running and starts nothing.
        auto tapOf = [&](const UiSession& row) {
          // The row is copied, because the list it came from may be replaced by a reload while the
          // opening runs.
          return [state, genericText, scope, facade, row, onRoute]() mutable {
            if (state.openingId.peek()) return;
            state.openingId.setValue(row.id);
            state.failedId.setValue(std::nullopt);
            state.failureMessage.setValue(std::nullopt);
            scope.launch([state, genericText, facade, row, onRoute]() mutable -> async::Task<void> {
              // capture brings a failure back as an outcome instead of letting it leave the
              // coroutine, so the reset at the end is reached either way.
              auto outcome = co_await async::capture(facade->openSession(row));
              if (outcome.succeeded()) {
                // The route is handed over while openingId is still set, so the cards still refuse
                // taps during the call.
                onRoute(outcome.value());
              } else {
                state.failedId.setValue(row.id);
                state.failureMessage.setValue(detail::loadFailureText(outcome.failure(), genericText.peek()));
              }
              // Without this, every card would stay disabled after one opening, whether it
              // succeeded or failed.
              state.openingId.setValue(std::nullopt);
            });
          };
        };

        Loadable(
            0, [facade] { return facade->sessions(); },
            [&](const std::vector<UiSession>& sessions, const std::function<void()>& reload) {
              ui::LazyColumn({.modifier = ui::Modifier().fillMaxSize(),
                              .contentPadding = {16_dp, 16_dp, 16_dp, 16_dp},
                              .spacing = 10_dp},
                             [&](ui::LazyListScope& list) {
                               list.uncountedItem([&] { ScreenTitle(Res::string::sessions_title(), reload); });
                               if (sessions.empty())
                                 list.uncountedItem([] { EmptyMessage(Res::string::sessions_empty()); });
                               keyedItems(list, sessions, &UiSession::id, [&state, &tapOf](const UiSession& row) {
                                 SessionCard(row, state, tapOf(row));
                               });
                             });
            });
      },
      loc);
}

}  // namespace talvora::shared::ios
