/*
 * Draws lists of stories as tappable cards and runs the search that fills one of them. In the
 * discover screen, typed text gathers in query, the search button copies it trimmed into
 * submitted, and a changed submitted text makes Loadable ask the app session again. The stories
 * that come back go with their reload callback to StoryRows, which gives each story a StoryCard,
 * and a tap passes that story to onStory. StoryListScreen joins the same path with a loader given
 * by its caller.
 */
#include "mobile/shared-ios/screens/reader/ios_reader_discovery_feature.hpp"

#include <utility>

#include "mobile/shared-ios/app/compact_number.hpp"
#include "mobile/shared-ios/resources/res.hpp"
#include "mobile/shared-ios/widgets/ios_shared_ui.hpp"
#include "mobile/shared-ios/widgets/keyed_items.hpp"
#include "platform/text/whitespace.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/lazy/lazy_list.hpp"
#include "platform/ui/material/components.hpp"
#include "platform/ui/material/outlined_text_field.hpp"
#include "platform/ui/material/text.hpp"
#include "platform/ui/material/theme.hpp"
#include "platform/ui/resources/resources.hpp"
#include "platform/ui/runtime/remember.hpp"
#include "platform/ui/runtime/state.hpp"

namespace talvora::shared::ios {

using resources::Res;
using ui::operator""_dp;
namespace text = platform::text;

namespace {

bool blank(std::string_view s) { return text::isBlank(s, text::kUnicodeWhiteSpace); }

void StoryCard(const UiStory& story, const StoryHandler& onStory, Loc loc = Loc::current()) {
  // The click handler keeps its own copies of the handler and the story, so it does not depend on
  // the list it was built from, which a reload may replace.
  ui::Card(
      {.modifier = ui::Modifier().fillMaxWidth(), .onClick = [onStory, story] { onStory(story); }},
      [&] {
        ui::Column({.modifier = ui::Modifier().padding(16_dp), .verticalArrangement = ui::Arrangement::spacedBy(5_dp)},
                   [&] {
                     ui::Text(displayTitle(story),
                              {.fontWeight = ui::FontWeight::Bold(), .style = ui::theme::typography().titleMedium});
                     if (!blank(story.tagline)) ui::Text(story.tagline);
                     if (story.creatorName)
                       ui::Text(ui::stringResource(Res::string::story_byline(), *story.creatorName),
                                {.style = ui::theme::typography().labelMedium});
                     // metadataParts always returns three slots, so the size of its result cannot
                     // show that nothing is present; the joined text can.
                     if (!blank(metadataLine(story)))
                       DetailLine(metadataParts(story), ui::theme::typography().bodySmall);
                   });
      },
      loc);
}

}  // namespace

std::string displayTitle(const UiStory& story) {
  return blank(story.title) ? ui::stringResource(Res::string::value_untitled_story()) : story.title;
}

std::vector<std::optional<std::string>> metadataParts(const UiStory& story) {
  // The three places are fixed and a missing part stays nullopt, so nothing shifts. A story with a
  // genre and 1200 plays but no rating gives the genre, nullopt and the plays text.
  std::vector<std::optional<std::string>> parts{story.genre, std::nullopt, std::nullopt};
  if (story.rating) parts[1] = ui::stringResource(Res::string::story_rating(), asCompactNumber(*story.rating));
  if (story.playCount) parts[2] = ui::stringResource(Res::string::story_plays(), *story.playCount);
  return parts;
}

std::string metadataLine(const UiStory& story) { return joinDetails(metadataParts(story)); }

void StoryRows(const ui::StringResource& title, const std::vector<UiStory>& stories, std::function<void()> reload,
               StoryHandler onStory, Loc loc) {
  ui::LazyColumn(
      {.modifier = ui::Modifier().fillMaxSize(), .contentPadding = {16_dp, 16_dp, 16_dp, 16_dp}, .spacing = 10_dp},
      [&](ui::LazyListScope& list) {
        // The title row comes first even for an empty list, which keeps the refresh within reach
        // when there is nothing to show.
        list.uncountedItem([&] { ScreenTitle(title, reload); });
        if (stories.empty()) list.uncountedItem([] { EmptyMessage(Res::string::stories_empty()); });
        keyedItems(list, stories, &UiStory::id, [&onStory](const UiStory& story) { StoryCard(story, onStory); });
      },
      loc);
}

void DiscoverScreen(AppSession& session, StoryHandler onStory, Loc loc) {
  ui::group(
      [&] {
        auto& query = ui::remember([] { return ui::mutableStateOf(std::string()); });
        // Kept apart from query because it is the key of the load below: typing changes the field
        // without changing what is fetched.
        auto& submitted = ui::remember([] { return ui::mutableStateOf(std::string()); });
        ui::Column({.modifier = ui::Modifier().fillMaxSize()}, [&] {
          ui::Row({.modifier = ui::Modifier().fillMaxWidth().padding(16_dp),
                   .horizontalArrangement = ui::Arrangement::spacedBy(8_dp),
                   .verticalAlignment = ui::VerticalAlignment::CenterVertically()},
                  [&] {
                    ui::OutlinedTextField(query.value(),
                                          [query](const std::string& edited) mutable { query.setValue(edited); },
                                          {.modifier = ui::Modifier().weight(1),
                                           .label = ui::stringResource(Res::string::discover_search_label()),
                                           .singleLine = true});
                    // Submitting the query on screen again is no change, so nothing is fetched.
                    ui::Button(
                        [query, submitted]() mutable {
                          // Text such as "  dragon " is submitted as "dragon". White space alone
                          // becomes the empty text, which brings back the recommended list.
                          submitted.setValue(std::string(text::trim(query.peek(), text::kUnicodeWhiteSpace)));
                        },
                        [] { ui::Text(ui::stringResource(Res::string::action_search())); });
                  });
          const std::string current = submitted.value();
          // The loader captures this pointer and a copy of the text, so the session must outlive a
          // load that is still running.
          AppSession* facade = &session;
          Loadable(
              current, [facade, current] { return facade->discover(current); }, ui::Modifier().weight(1),
              [&](const std::vector<UiStory>& stories, const std::function<void()>& reload) {
                StoryRows(
                    current.empty() ? Res::string::discover_recommended_title() : Res::string::discover_results_title(),
                    stories, reload, onStory);
              });
        });
      },
      loc);
}

void StoryListScreen(const ui::StringResource& title, StoriesLoader loader, StoryHandler onStory, Loc loc) {
  // The constant key 0 means that drawing the screen again does not by itself start another load;
  // reload does that.
  Loadable(
      0, std::move(loader),
      [&](const std::vector<UiStory>& stories, const std::function<void()>& reload) {
        StoryRows(title, stories, reload, onStory);
      },
      loc);
}

}  // namespace talvora::shared::ios
