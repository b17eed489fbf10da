/*
 * Shows one story as a scrolling page and opens its session from a button. A tap runs start, which
 * marks the page as busy, launches startStory on the app session and waits for the outcome.
 * Success passes the route to onRoute, failure puts a message above the button, and both then
 * release the button for another try. The remembered opening and errorMessage link the coroutine
 * to the drawn page.
 */
#include <optional>
#include <string>
#include <utility>

#include "mobile/shared-ios/resources/res.hpp"
#include "mobile/shared-ios/screens/reader/ios_reader_discovery_feature.hpp"
#include "mobile/shared-ios/widgets/ios_shared_ui.hpp"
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

void StoryDetailScreen(const UiStory& story, AppSession& session, RouteHandler onRoute, Loc loc) {
  ui::group(
      [&] {
        auto& opening = ui::remember([] { return ui::mutableStateOf(false); });
        auto& errorMessage = ui::remember([] { return ui::mutableStateOf(std::optional<std::string>()); });
        // The coroutine may fail long after the tap, so it reads the generic text through this
        // holder, which follows the latest pass, and not through a copy made at the tap.
        auto genericText = ui::rememberUpdatedState(ui::stringResource(Res::string::error_generic()));
        // The scope belongs to this place in the page, so leaving the screen cancels an opening
        // that is still running.
        ui::CoroutineScope& scope = ui::rememberCoroutineScope();

        // The handler outlives this pass, so it takes a pointer to the session and copies of the
        // story and callback; the session itself must outlive the opening.
        AppSession* facade = &session;
        // The tap itself marks the opening, so that a second tap before the next frame
        // finds it running and starts nothing.
        auto start = [opening, errorMessage, genericText, scope, facade, story, onRoute]() mutable {
          if (opening.peek()) return;
          opening.setValue(true);
          // Removes the message of an earlier attempt, so it does not stand beside the new one.
          errorMessage.setValue(std::nullopt);
          scope.launch([opening, errorMessage, genericText, facade, story, onRoute]() mutable -> async::Task<void> {
            // A failure returns as an outcome here, so opening is set back to false below and the
            // button does not stay disabled.
            auto outcome = co_await async::capture(facade->startStory(story));
            if (outcome.succeeded())
              onRoute(outcome.value());
            else
              errorMessage.setValue(detail::loadFailureText(outcome.failure(), genericText.peek()));
            opening.setValue(false);
          });
        };

        ui::LazyColumn({.modifier = ui::Modifier().fillMaxSize(),
                        .contentPadding = {20_dp, 20_dp, 20_dp, 20_dp},
                        .spacing = 14_dp},
                       [&](ui::LazyListScope& list) {
                         // The whole page is a single list item; the lazy list serves for
                         // scrolling and the outer padding.
                         list.uncountedItem([&] {
                           ui::Column([&] {
                             ui::Text(displayTitle(story), {.fontWeight = ui::FontWeight::Bold(),
                                                            .style = ui::theme::typography().headlineMedium});
                             if (story.creatorName)
                               ui::Text(ui::stringResource(Res::string::story_byline(), *story.creatorName));
                             if (!text::isBlank(metadataLine(story), text::kUnicodeWhiteSpace))
                               DetailLine(metadataParts(story));
                             ui::Spacer(ui::Modifier().height(16_dp));
                             ui::Text(story.tagline, {.style = ui::theme::typography().titleMedium});
                             ui::Spacer(ui::Modifier().height(12_dp));
                             ui::Text(text::isBlank(story.synopsis, text::kUnicodeWhiteSpace)
                                          ? ui::stringResource(Res::string::story_default_synopsis())
                                          : story.synopsis);
                             if (const auto& error = errorMessage.value()) {
                               ui::Spacer(ui::Modifier().height(12_dp));
                               ui::Text(*error, {.color = ui::theme::colorScheme().error});
                             }
                             ui::Spacer(ui::Modifier().height(18_dp));
                             // Read once, so the button's enabled flag and its label come from the
                             // same value.
                             const bool busy = opening.value();
                             ui::Button(start, {.enabled = !busy}, [busy] {
                               ui::Text(ui::stringResource(busy ? Res::string::action_opening()
                                                                : Res::string::action_start_or_continue()));
                             });
                           });
                         });
                       });
      },
      loc);
}

}  // namespace talvora::shared::ios
