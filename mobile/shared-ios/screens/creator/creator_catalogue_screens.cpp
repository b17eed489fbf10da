// The stories and worlds tabs: a title row, the empty text or one card per item.

#include <string>

#include "mobile/shared-ios/resources/res.hpp"
#include "mobile/shared-ios/screens/creator/creator_widgets.hpp"
#include "mobile/shared-ios/screens/creator/ios_creator_feature.hpp"
#include "mobile/shared-ios/widgets/ios_shared_ui.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/material/components.hpp"
#include "platform/ui/material/text.hpp"
#include "platform/ui/material/theme.hpp"
#include "platform/ui/resources/resources.hpp"

namespace talvora::shared::ios {

using resources::Res;
using ui::operator""_dp;

namespace {

// The card of a story or a world: a bold title, an optional second line and the detail line.
void CatalogueCard(const std::string& title, const std::string& body,
                   const std::vector<std::optional<std::string>>& details, Loc loc = Loc::current()) {
  ui::Card(
      {.modifier = ui::Modifier().fillMaxWidth()},
      [&] {
        // The 4 dp gap is put between children that exist, so leaving out a blank body leaves no
        // empty row behind.
        ui::Column(
            {.modifier = ui::Modifier().padding(16_dp), .verticalArrangement = ui::Arrangement::spacedBy(4_dp)}, [&] {
              ui::Text(title, {.fontWeight = ui::FontWeight::Bold(), .style = ui::theme::typography().titleMedium});
              if (!isBlankText(body)) ui::Text(body);
              DetailLine(details);
            });
      },
      loc);
}

// Turns a story into the texts of a card. A missing version stays an empty optional in the
// details, so no version text is ever built without a number: a story with only latestVersion 3
// passes its status, nothing, and the published text with 3.
void StoryCard(const UiCreatorStory& story) {
  std::optional<std::string> current, published;
  // The two versions are tested separately, as either can be there without the other.
  if (story.currentVersion) {
    current = ui::stringResource(Res::string::creator_story_version_current(), *story.currentVersion);
  }
  if (story.latestVersion) {
    published = ui::stringResource(Res::string::creator_story_version_published(), *story.latestVersion);
  }
  // The title falls back to a translated placeholder when blank, so the card still has a heading.
  // The tagline needs no such test here, because CatalogueCard drops a blank body.
  CatalogueCard(isBlankText(story.title) ? ui::stringResource(Res::string::value_untitled_story()) : story.title,
                story.tagline, {statusLabel(story.status), current, published});
}

// Unlike a story's versions, the fact count is passed on unconditionally, so a world without facts
// is shown with a count of 0.
void WorldCard(const UiWorld& world) {
  CatalogueCard(world.title, world.description,
                {statusLabel(world.status), ui::stringResource(Res::string::creator_world_facts(), world.factCount)});
}

}  // namespace

void CreatorStoriesScreen(AppSession& session, Loc loc) {
  // CreatorLoadable gets the session and the member function to load with, and calls the content
  // back with the loaded stories and a reload function, which the title row offers.
  CreatorLoadable(
      session, &AppSession::creatorStories,
      [&](const std::vector<UiCreatorStory>& stories, const std::function<void()>& reload) {
        CreatorList([&](ui::LazyListScope& list) {
          list.item([&] { ScreenTitle(Res::string::creator_stories_title(), reload); });
          // The empty message is an extra item below the title, not a replacement for the list, so
          // reloading stays possible with no stories. keyedItems then has nothing to add.
          if (stories.empty()) list.item([] { EmptyMessage(Res::string::creator_stories_empty()); });
          keyedItems(list, stories, &UiCreatorStory::id, StoryCard);
        });
      },
      loc);
}

void WorldsScreen(AppSession& session, Loc loc) {
  CreatorLoadable(
      session, &AppSession::creatorWorlds,
      [&](const std::vector<UiWorld>& worlds, const std::function<void()>& reload) {
        CreatorList([&](ui::LazyListScope& list) {
          list.item([&] { ScreenTitle(Res::string::creator_worlds_title(), reload); });
          if (worlds.empty()) list.item([] { EmptyMessage(Res::string::creator_worlds_empty()); });
          // Each card is tied to its world's id instead of its position, so after a reload a card
          // can be matched to the same world even if the order changed.
          keyedItems(list, worlds, &UiWorld::id, WorldCard);
        });
      },
      loc);
}

}  // namespace talvora::shared::ios
