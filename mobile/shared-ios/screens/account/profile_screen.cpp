/*
 * Shows a person's fields as a list of cards with a sign-out button under it. ProfileScreen wraps
 * the session's profile call in a loader and hands it to FieldsScreen, which knows nothing of
 * sessions and can show the fields of any other loader too. Each card takes its heading from
 * displayLabel, which puts the section's name in when the field has one.
 */
#include "mobile/shared-ios/screens/account/profile_screen.hpp"

#include <utility>

#include "mobile/shared-ios/resources/res.hpp"
#include "mobile/shared-ios/widgets/ios_shared_ui.hpp"
#include "platform/async/capture.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::shared::ios {

using resources::Res;
using ui::operator""_dp;
namespace async = platform::async;

namespace {

const ui::StringResource& sectionName(UiSection section) {
  switch (section) {
    case UiSection::STORIES: return Res::string::creator_section_stories();
    case UiSection::WORLDS: return Res::string::creator_section_worlds();
    case UiSection::SUBSCRIBERS: return Res::string::creator_section_subscribers();
    case UiSection::EARNINGS: return Res::string::creator_section_earnings();
  }
  // Reached only by a value outside the four enumerators; it falls back to the stories name so
  // that a label can still be built.
  return Res::string::creator_section_stories();
}

}  // namespace

std::string displayLabel(const UiField& field) {
  if (!field.section) return field.label;
  // The section's name and the label go in as two arguments, in that order, so the translated
  // pattern decides how they are joined.
  return ui::stringResource(Res::string::creator_field_label(), ui::stringResource(sectionName(*field.section)),
                            field.label);
}

void FieldsScreen(const ui::StringResource& title, FieldsLoader loader, ui::Modifier modifier,
                  std::source_location loc) {
  ui::Composer& composer = ui::currentComposer();
  composer.startGroup(ui::keyOf(loc));
  Loadable(
      0, std::move(loader), std::move(modifier),
      [&](const std::vector<UiField>& fields, const std::function<void()>& reload) {
        ui::LazyColumn(
            {.modifier = ui::Modifier().fillMaxSize(), .contentPadding = {16_dp, 16_dp, 16_dp, 16_dp}, .spacing = 8_dp},
            [&](ui::LazyListScope& list) {
              list.uncountedItem([&title, reload] { ScreenTitle(title, reload); });
              if (fields.empty()) list.uncountedItem([] { EmptyMessage(Res::string::fields_empty()); });
              // Index i runs from 0 to size - 1 and points straight into the fields: the title and
              // the empty message are separate items, so no offset is needed. With no fields the
              // count is 0 and no card is made.
              list.items(static_cast<int>(fields.size()), [&fields](int i) {
                const UiField& field = fields[static_cast<std::size_t>(i)];
                ui::Card({.modifier = ui::Modifier().fillMaxWidth()}, [&] {
                  ui::Column(ui::Modifier().padding(14_dp), [&] {
                    const auto& type = ui::theme::typography();
                    ui::Text(displayLabel(field), {.style = type.labelMedium});
                    ui::Text(field.value, {.style = type.titleMedium});
                  });
                });
              });
            });
      });
  composer.endGroup();
}

void ProfileScreen(AppSession& session, std::source_location loc) {
  ui::Composer& composer = ui::currentComposer();
  composer.startGroup(ui::keyOf(loc));
  auto& scope = ui::rememberCoroutineScope();
  // The loader is keyed by the session's address: it stays the same object over recompositions and
  // is rebuilt only for another session, whose profile must be read instead.
  auto& loader =
      ui::remember(&session, [target = &session] { return FieldsLoader([target] { return target->profile(); }); });
  ui::Column(ui::Modifier().fillMaxSize(), [&] {
    // The weight gives the list the height the button leaves over, so the button keeps its place
    // below while the fields scroll.
    FieldsScreen(Res::string::profile_title(), loader, ui::Modifier().weight(1));
    ui::OutlinedButton(
        [scope, target = &session] {
          // A failed sign-out leaves the person signed in, and the button ready to try again.
          scope.launch([target]() -> async::Task<void> { co_await async::ignoreFailure(target->logout()); });
        },
        {.modifier = ui::Modifier().padding(16_dp)},
        [] { ui::Text(ui::stringResource(Res::string::action_sign_out())); });
  });
  composer.endGroup();
}

}  // namespace talvora::shared::ios
