/*
 * Draws the home of the app and decides which screen fills it. Four state values held in
 * HomeNavigation drive everything: callbacks and incoming routes write them, and AppHome reads
 * them to choose what to compose. The bug report comes before the player, the player before the
 * story detail, and that before the selected tab. Closing a layer clears only its own value, so
 * the layer beneath comes back as it was left. A deep link is reduced to a tab name and matched
 * against the tabs of the role.
 */
#include "mobile/shared-ios/root/app_home.hpp"

#include <functional>
#include <utility>

#include "mobile/shared-ios/resources/res.hpp"
#include "platform/text/case.hpp"
#include "platform/ui/input/scroll_state.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/material/components.hpp"
#include "platform/ui/material/text.hpp"
#include "platform/ui/material/theme.hpp"
#include "platform/ui/resources/resources.hpp"
#include "platform/ui/runtime/composer.hpp"
#include "platform/ui/runtime/effects.hpp"
#include "platform/ui/runtime/remember.hpp"
#include "platform/ui/runtime/state.hpp"

namespace talvora::shared::ios {

using resources::Res;
using ui::operator""_dp;

// Keeps what follows the last slash, in lower case: "app/Library" gives "library", and a route
// without a slash is used whole. A trailing slash leaves an empty text, and a query stays
// attached, so "app/library?x=1" gives "library?x=1".
std::string deepLinkTarget(std::string_view route) {
  const std::size_t slash = route.rfind('/');
  if (slash != std::string_view::npos) route.remove_prefix(slash + 1);
  return platform::text::toLowerUnicode(route);
}

// Searches only the tabs it is given, so a route to a tab the role does not have gives nothing, as
// does an absent route.
std::optional<Destination> deepLinkDestination(std::span<const Destination> tabs,
                                               const std::optional<std::string>& route) {
  if (!route) return std::nullopt;
  const std::string target = deepLinkTarget(*route);
  // The parameter route hides the function of that name, hence the ios:: qualifier. The target is
  // in lower case and compared exactly, so a tab's route name must be lower case to be found.
  for (Destination tab : tabs)
    if (ios::route(tab) == target) return tab;
  return std::nullopt;
}

namespace {

// The four values the home navigates by, and the callbacks that change them, made once per
// home so that every callback keeps its identity.
struct HomeNavigation {
  ui::MutableState<Destination> selected;
  ui::MutableState<std::optional<UiStory>> openStory;
  ui::MutableState<std::optional<UiPlayerRoute>> playerRoute;
  ui::MutableState<bool> bugReportOpen;

  StoryCallback onStory;
  // From the story detail: the player opens over it, so closing the player returns to it.
  RouteCallback onDetailRoute;
  // From the sessions tab: the player opens over that tab.
  RouteCallback onSessionRoute;
  std::function<void(Destination)> onNavigate;
  std::function<void()> openReport, closeReport, closePlayer, closeStory;

  // Each callback captures its own copy of the state handles rather than this, because the struct
  // is itself copied, for one into the deep link effect. This relies on copies of a MutableState
  // sharing one value.
  explicit HomeNavigation(Destination first)
      : selected(ui::mutableStateOf(first)),
        openStory(ui::mutableStateOf(std::optional<UiStory>())),
        playerRoute(ui::mutableStateOf(std::optional<UiPlayerRoute>())),
        bugReportOpen(ui::mutableStateOf(false)) {
    onStory = [openStory = openStory](const UiStory& story) mutable { openStory.setValue(story); };
    onDetailRoute = [playerRoute = playerRoute](const UiPlayerRoute& route) mutable { playerRoute.setValue(route); };
    // Clears the story first: were it left set, closing the player would show that story's detail
    // instead of the sessions tab.
    onSessionRoute = [openStory = openStory, selected = selected,
                      playerRoute = playerRoute](const UiPlayerRoute& route) mutable {
      openStory.setValue(std::nullopt);
      selected.setValue(Destination::SESSIONS);
      playerRoute.setValue(route);
    };
    // Leaves the open story and the player alone, as the tab row and the creator screens that call
    // it are composed only while neither is set.
    onNavigate = [selected = selected](Destination tab) mutable { selected.setValue(tab); };
    // Touches only its own flag, so closing the report returns to the player, story or tab that
    // was in front.
    openReport = [bugReportOpen = bugReportOpen]() mutable { bugReportOpen.setValue(true); };
    closeReport = [bugReportOpen = bugReportOpen]() mutable { bugReportOpen.setValue(false); };
    closePlayer = [playerRoute = playerRoute]() mutable { playerRoute.setValue(std::nullopt); };
    closeStory = [openStory = openStory]() mutable { openStory.setValue(std::nullopt); };
  }
};

// Not composed under the player, which is handed openReport itself so that the report stays
// reachable from there.
void HomeHeader(TalvoraAppRole role, TalvoraEnvironment environment, const HomeNavigation& nav, bool storyOpen) {
  ui::Row({.modifier = ui::Modifier().fillMaxWidth().padding(20_dp, 12_dp),
           .verticalAlignment = ui::VerticalAlignment::CenterVertically()},
          [&] {
            // The weight gives the titles the width the buttons leave over, which pushes the
            // buttons to the end of the row.
            ui::Column({.modifier = ui::Modifier().weight(1)}, [&] {
              const ui::StringResource& name =
                  role == TalvoraAppRole::READER ? Res::string::app_name() : Res::string::app_name_creator();
              ui::Text(ui::stringResource(name),
                       {.fontWeight = ui::FontWeight::Bold(), .style = ui::theme::typography().headlineSmall});
              // Any environment other than LIVE is labelled as staging.
              const ui::StringResource& environmentLabel =
                  environment == TalvoraEnvironment::LIVE ? Res::string::env_live() : Res::string::env_staging();
              const std::string environmentName = ui::stringResource(environmentLabel);
              ui::Text(
                  ui::stringResource(Res::string::header_subtitle(), environmentName),
                  {.color = ui::theme::colorScheme().onSurfaceVariant, .style = ui::theme::typography().labelMedium});
            });
            ui::TextButton(nav.openReport, [] { ui::Text(ui::stringResource(Res::string::bug_report_title())); });
            if (storyOpen)
              ui::TextButton(nav.closeStory, [] { ui::Text(ui::stringResource(Res::string::action_back())); });
          });
  ui::HorizontalDivider();
}

void TabRow(std::span<const Destination> tabs, const HomeNavigation& nav) {
  ui::ScrollState& scroll = ui::rememberScrollState();
  ui::Row({.modifier = ui::Modifier()
                           .fillMaxWidth()
                           .horizontalScroll(scroll)
                           .padding(12_dp, 8_dp)
                           .semantics([](ui::SemanticsConfiguration& s) { ui::selectableGroup(s); }),
           .horizontalArrangement = ui::Arrangement::spacedBy(8_dp),
           .verticalAlignment = ui::VerticalAlignment::Top()},
          [&] {
            const Destination selected = nav.selected.value();
            for (Destination tab : tabs) {
              // Ties each button to its tab rather than to its position in the row.
              ui::key(tab, [&] {
                auto text = [tab] { ui::Text(ui::stringResource(label(tab))); };
                // Drawn as buttons, filled for the selected one; read as the tabs they are.
                const bool isSelected = tab == selected;
                const ui::ButtonParams params{
                    .modifier = ui::Modifier().semantics(
                        [isSelected](ui::SemanticsConfiguration& s) { ui::selected(s, isSelected); }),
                    .role = ui::Role::Tab};
                // The selected tab gets an empty click handler, so tapping it again changes
                // nothing. The other handler holds copies of the callback and the tab, since it
                // runs after this composition is over.
                if (isSelected)
                  ui::Button([] {}, params, text);
                else
                  ui::OutlinedButton([onNavigate = nav.onNavigate, tab] { onNavigate(tab); }, params, text);
              });
            }
          });
  ui::HorizontalDivider();
}

}  // namespace

void AppHome(TalvoraAppRole role, TalvoraEnvironment environment, AppSession& session,
             const std::optional<std::string>& route, std::int64_t foregroundCount, std::int64_t backgroundCount,
             std::source_location loc) {
  const AppScreens& screens = currentAppScreens();
  // Must hold at least one tab, as front() below is undefined on an empty span. The effect copies
  // only the span, so the tabs themselves have to outlive it.
  const std::span<const Destination> tabs = destinationsFor(role);
  ui::group(
      [&] {
        // Made on the first composition, starting at the role's first tab; later ones get the same
        // object back.
        HomeNavigation& nav = ui::remember([&] { return HomeNavigation(tabs.front()); });

        // Keyed on the value: the same route arriving again does not switch back.
        ui::LaunchedEffect(route, [nav, tabs, route]() mutable -> platform::async::Task<void> {
          // A route that matches no tab leaves the home as it is. On a match the story and the
          // player are cleared too, or they would go on covering the chosen tab. An open bug
          // report stays in front, and the tab shows once it closes.
          if (const std::optional<Destination> tab = deepLinkDestination(tabs, route)) {
            nav.selected.setValue(*tab);
            nav.openStory.setValue(std::nullopt);
            nav.playerRoute.setValue(std::nullopt);
          }
          // Nothing is awaited here; this statement is what makes the lambda a coroutine that
          // yields a Task.
          co_return;
        });

        // Stands after the effect, so that a route arriving while the report is open is still
        // handled. The return leaves only this content lambda.
        if (nav.bugReportOpen.value()) {
          ui::group([&] { showScreen(screens.bugReport, role, environment, session, nav.closeReport); });
          return;
        }
        const std::optional<UiPlayerRoute>& playerRoute = nav.playerRoute.value();
        const std::optional<UiStory>& openStory = nav.openStory.value();
        // The story's detail goes back as its header's Back does.
        auto back = openStory && !playerRoute ? nav.closeStory : nullptr;
        // On a tab or under the player, back is an empty function; otherwise going back in the
        // player would close the story hidden beneath it.
        ui::Column({.modifier = ui::Modifier().fillMaxSize().onBack(std::move(back))}, [&] {
          if (!playerRoute) HomeHeader(role, environment, nav, openStory.has_value());
          if (!openStory && !playerRoute) TabRow(tabs, nav);
          // A reader who opens a story and plays it has both values set and sees the player;
          // closePlayer uncovers the detail, and closeStory then uncovers the tab. Only the reader
          // branch hands out onStory and onSessionRoute, so in the creator role both values stay
          // empty.
          if (playerRoute)
            ui::group([&] {
              showScreen(screens.player, *playerRoute, session, foregroundCount, backgroundCount, nav.closePlayer,
                         nav.openReport);
            });
          else if (openStory)
            ui::group([&] { showScreen(screens.storyDetail, *openStory, session, nav.onDetailRoute); });
          else if (role == TalvoraAppRole::READER)
            ReaderDestination(nav.selected.value(), session, nav.onStory, nav.onSessionRoute);
          else
            CreatorDestination(nav.selected.value(), session, nav.onNavigate);
        });
      },
      loc);
}

}  // namespace talvora::shared::ios
