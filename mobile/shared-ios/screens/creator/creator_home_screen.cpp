// The dashboard tab: the hero over the background picture, the title row, the counts, this
// month's earnings and the strip of the first stories.

#include <string>

#include "mobile/shared-ios/resources/background_density.hpp"
#include "mobile/shared-ios/resources/res.hpp"
#include "mobile/shared-ios/screens/creator/creator_widgets.hpp"
#include "mobile/shared-ios/screens/creator/ios_creator_feature.hpp"
#include "mobile/shared-ios/widgets/ios_shared_ui.hpp"
#include "platform/text/case.hpp"
#include "platform/ui/input/scroll_state.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/layout/window_insets.hpp"
#include "platform/ui/lazy/lazy_list.hpp"
#include "platform/ui/material/components.hpp"
#include "platform/ui/material/text.hpp"
#include "platform/ui/material/theme.hpp"
#include "platform/ui/resources/resources.hpp"

namespace talvora::shared::ios {

using resources::Res;
using ui::operator""_dp;

namespace {

// The strip shows at most this many stories, whatever the page holds.
constexpr std::size_t kStripStories = 6;
// The veil under the hero's text in the light scheme: opaque enough that the primary
// overline keeps 4.5:1 over the darkest picture.
constexpr float kHeroTextVeilAlpha = 0.9f;
// Used twice in the hero, once as a negative offset and once as padding. The two must stay equal,
// or the veiled text no longer lines up with the button below.
constexpr ui::Dp kHeroTextVeilPadding{12};

// Draws the header from back to front: picture, gradient, then text and button. The story may be
// null, which stands for a creator with no stories; the hero then shows the dashboard's own title
// and keeps its button.
void CreatorHomeHero(const UiCreatorStory* story, const std::function<void()>& onOpenStories,
                     Loc loc = Loc::current()) {
  const ui::ColorScheme& colors = ui::theme::colorScheme();
  const ui::Typography& type = ui::theme::typography();
  ui::BoxWithConstraints(
      ui::Modifier().fillMaxWidth().height(326_dp),
      [&](const ui::BoxWithConstraintsScope& box) {
        // The picture's density depends on the space the hero really gets, which is why this runs
        // inside BoxWithConstraints, where the measured width and height are known.
        const float density =
            resources::backgroundDensity({box.maxWidth.value, box.maxHeight.value}, ui::LocalDensity.current().density);
        // The picture is cropped to fill the box and has no description, being decoration. The
        // gradient over it starts at 8% black, reaches 30% black at 0.48 of the height (about 156
        // of 326 dp) and ends in the surface colour at 98%, so the lower edge runs into the
        // screen.
        ui::Image(ui::imageResource(Res::drawable::talvora_bg(), density), std::nullopt,
                  {.modifier = ui::Modifier().fillMaxSize(), .contentScale = ui::ContentScale::Crop});
        // The picture fades into the screen's surface at its lower edge.
        ui::Box(ui::Modifier().fillMaxSize().background(ui::Brush::verticalGradient({
            ui::ColorStop{0.0f, ui::Color::black().copy(0.08f)},
            ui::ColorStop{0.48f, ui::Color::black().copy(0.30f)},
            ui::ColorStop{1.0f, colors.surface.copy(0.98f)},
        })));
        // Anchored to the bottom start, so a title of two lines grows upwards and the button keeps
        // its distance from the lower edge.
        ui::Column(
            {.modifier = ui::Modifier().align(ui::Alignment::BottomStart()).padding(22_dp),
             .verticalArrangement = ui::Arrangement::spacedBy(10_dp)},
            [&] {
              // Dark text (the light scheme's) is lost on the darkened picture: it sits on a
              // veil of the surface's own colour, reaching out past the text where it stands.
              const bool darkText = colors.onSurface.red() + colors.onSurface.green() + colors.onSurface.blue() < 1.5f;
              // The text counts as dark when its three channels add up to less than 1.5, half of
              // the possible 3: black gives 0 and gets the veil, white gives 3 and does not. The
              // order of the modifiers matters: the offset moves the veil 12 dp left, to 10 dp
              // from the edge, and the padding inside it brings the text back to 22 dp, level with
              // the button.
              ui::Column(
                  {.modifier = darkText ? ui::Modifier()
                                              .offset(ui::Dp(-kHeroTextVeilPadding.value), 0_dp)
                                              .background(colors.surface.copy(kHeroTextVeilAlpha),
                                                          ui::RoundedCornerShape(16_dp))
                                              .padding(kHeroTextVeilPadding, 8_dp)
                                        : ui::Modifier(),
                   .verticalArrangement = ui::Arrangement::spacedBy(10_dp)},
                  [&] {
                    ui::Text(
                        platform::text::toUpperUnicode(ui::stringResource(Res::string::creator_dashboard_studio())),
                        {.color = colors.primary, .style = type.labelMedium});
                    // The null test comes first, so the title is read only from a story that
                    // exists. A story with a blank title is treated like no story.
                    const bool featured = story && !isBlankText(story->title);
                    ui::Text(featured ? story->title : ui::stringResource(Res::string::creator_dashboard_title()),
                             {.color = colors.onSurface,
                              .fontWeight = ui::FontWeight::Bold(),
                              .maxLines = 2,
                              .overflow = ui::TextOverflow::Ellipsis,
                              .style = type.headlineLarge});
                  });
              ui::Button(onOpenStories, [] { ui::Text(ui::stringResource(Res::string::creator_dashboard_resume())); });
            });
      },
      loc);
}

// A tap calls the general open-stories callback without naming the story, so every card leads to
// the same place. The width is fixed because the card sits in a sideways scrolling row, where
// there is no bounded width to fill; the height has only a lower limit and grows with the text.
void StoryCard(const UiCreatorStory& story, const std::function<void()>& onOpenStories, Loc loc = Loc::current()) {
  const ui::Typography& type = ui::theme::typography();
  ui::Card(
      {.modifier = ui::Modifier().width(220_dp).heightIn(132_dp), .onClick = onOpenStories},
      [&] {
        ui::Column(
            {.modifier = ui::Modifier().padding(16_dp), .verticalArrangement = ui::Arrangement::spacedBy(8_dp)}, [&] {
              ui::Text(isBlankText(story.title) ? ui::stringResource(Res::string::value_untitled_story()) : story.title,
                       {.fontWeight = ui::FontWeight::Bold(),
                        .maxLines = 2,
                        .overflow = ui::TextOverflow::Ellipsis,
                        .style = type.titleMedium});
              ui::Text(ui::stringResource(Res::string::creator_dashboard_progress(), story.completeness),
                       {.color = ui::theme::colorScheme().primary, .style = type.labelLarge});
              // A blank tagline is left out altogether, so it adds neither an empty line nor a
              // second 8 dp gap under the progress.
              if (!isBlankText(story.tagline)) {
                ui::Text(story.tagline, {.color = ui::theme::colorScheme().onSurfaceVariant,
                                         .maxLines = 2,
                                         .overflow = ui::TextOverflow::Ellipsis});
              }
            });
      },
      loc);
}

// Lays the first stories out in one scrolling row. All cards are built at once, not lazily, which
// the limit of six keeps cheap: six cards take 6 × 220 + 5 × 12 + 2 × 16 = 1412 dp of scrolled
// width.
void StoryStrip(const std::vector<UiCreatorStory>& stories, const std::function<void()>& onOpenStories,
                Loc loc = Loc::current()) {
  ui::ScrollState& scroll = ui::rememberScrollState();
  // The side insets belong to the scrolled content, so they scroll away with the cards.
  const std::size_t shown = std::min(stories.size(), kStripStories);
  // The count is that of the cards shown, not of the stories held: 9 stories give 6, and 3 give 3.
  // It is capped before the cast, so the value fits an int.
  const int count = static_cast<int>(shown);
  // A reader hears the strip as a list of its cards.
  ui::Row(
      {.modifier = ui::Modifier()
                       .semantics([&](ui::SemanticsConfiguration& s) {
                         // One row with as many columns as there are cards. It has to agree with
                         // the loop below, which gives the cards row 0 and columns 0 to count - 1.
                         ui::collectionInfo(s, {1, count});
                       })
                       .fillMaxWidth()
                       .horizontalScroll(scroll)
                       .padding(16_dp, 0_dp),
       .horizontalArrangement = ui::Arrangement::spacedBy(12_dp)},
      [&] {
        for (std::size_t i = 0; i < shown; ++i) {
          const int index = static_cast<int>(i);
          // The box around the card is there to carry its place in the strip, so StoryCard itself
          // needs no knowledge of an index.
          ui::Box(ui::Modifier().semantics([&](ui::SemanticsConfiguration& s) {
            ui::collectionItemInfo(s, {0, index});
          }),
                  [&] { StoryCard(stories[i], onOpenStories); });
        }
      },
      loc);
}

void CreatorHomeContent(const UiCreatorHome& home, const std::function<void()>& reload,
                        const std::function<void()>& onOpenStories) {
  // The list has no side padding of its own, so that the hero and the strip can reach the screen's
  // edges. The other items therefore each bring their 16 dp, and a new item has to do the same.
  ui::LazyColumn({.modifier = ui::Modifier().fillMaxSize(), .spacing = 18_dp}, [&](ui::LazyListScope& list) {
    // The first story of the page is the featured one, so the order of the loaded stories decides
    // what the hero shows. An empty page must pass null, as front() needs at least one element.
    list.item([&] { CreatorHomeHero(home.stories.empty() ? nullptr : &home.stories.front(), onOpenStories); });
    list.item([&] {
      ui::Box(ui::Modifier().padding(16_dp, 0_dp),
              [&] { ScreenTitle(Res::string::creator_dashboard_title(), reload); });
    });
    list.item([&] {
      // The three cards share what the insets and gaps leave: at a width of 390 dp that is 390 -
      // 32 - 20 = 338, about 112.7 dp each.
      ui::Row({.modifier = ui::Modifier().fillMaxWidth().padding(16_dp, 0_dp),
               .horizontalArrangement = ui::Arrangement::spacedBy(10_dp)},
              [&] {
                MetricCard(Res::string::nav_stories(), std::to_string(home.storyCount), ui::Modifier().weight(1));
                MetricCard(Res::string::creator_dashboard_worlds(), std::to_string(home.worldCount),
                           ui::Modifier().weight(1));
                MetricCard(Res::string::creator_dashboard_subscribers(), std::to_string(home.subscriberCount),
                           ui::Modifier().weight(1));
              });
    });
    list.item([&] {
      // The earnings are already a text and are shown as they come, unlike the counts above, which
      // are turned into digits here.
      MetricCard(Res::string::creator_dashboard_earnings(), home.earningsThisMonth,
                 ui::Modifier().fillMaxWidth().padding(16_dp, 0_dp));
    });
    // This leaves only the list's builder: the items added above stay, and the heading and strip
    // are skipped together, so no heading stands over an empty row.
    if (home.stories.empty()) return;
    list.item([&] {
      ui::Text(ui::stringResource(Res::string::creator_dashboard_projects()),
               {.modifier = ui::Modifier().padding(16_dp, 0_dp),
                .fontWeight = ui::FontWeight::Bold(),
                .style = ui::theme::typography().titleLarge});
    });
    list.item([&] { StoryStrip(home.stories, onOpenStories); });
  });
}

}  // namespace

void CreatorHomeScreen(AppSession& session, std::function<void()> onOpenStories, Loc loc) {
  // The content is composed from the loaded value only, so the counts, the hero and the strip all
  // come from the same load and are renewed together by a reload.
  CreatorLoadable(
      session, &AppSession::creatorHome,
      [&](const UiCreatorHome& home, const std::function<void()>& reload) {
        CreatorHomeContent(home, reload, onOpenStories);
      },
      loc);
}

}  // namespace talvora::shared::ios
