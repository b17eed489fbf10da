/*
 * Composes the captioned figures and the padded list that the creator tabs are built from, and
 * tests text for blankness. The widgets are stateless: they draw the label and value they are
 * given and pass the caller's source location on to their outermost element, so that it is known
 * by its place in the caller.
 */
#include "mobile/shared-ios/screens/creator/creator_widgets.hpp"

#include "platform/text/whitespace.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/layout/window_insets.hpp"
#include "platform/ui/material/components.hpp"
#include "platform/ui/material/text.hpp"
#include "platform/ui/material/theme.hpp"
#include "platform/ui/resources/resources.hpp"

namespace talvora::shared::ios {

using ui::operator""_dp;

// The modifier goes to the card itself, so a width or weight from the caller sizes the card, while
// the 14 dp padding stays inside it.
void MetricCard(const ui::StringResource& label, const std::string& value, ui::Modifier modifier, Loc loc) {
  ui::Card(
      {.modifier = std::move(modifier)},
      [&] {
        ui::Column({.modifier = ui::Modifier().padding(14_dp)}, [&] {
          ui::Text(ui::stringResource(label), {.style = ui::theme::typography().labelMedium});
          ui::Text(value, {.fontWeight = ui::FontWeight::Bold(), .style = ui::theme::typography().titleLarge});
        });
      },
      loc);
}

void UiFieldRow(const ui::StringResource& label, const std::string& value, Loc loc) {
  ui::Card(
      {.modifier = ui::Modifier().fillMaxWidth()},
      [&] {
        ui::Column({.modifier = ui::Modifier().padding(14_dp)}, [&] {
          ui::Text(ui::stringResource(label), {.style = ui::theme::typography().labelMedium});
          ui::Text(value);
        });
      },
      loc);
}

void Stat(const ui::StringResource& label, const std::string& value, Loc loc) {
  ui::Column(
      {.horizontalAlignment = ui::HorizontalAlignment::CenterHorizontally()},
      [&] {
        ui::Text(value, {.fontWeight = ui::FontWeight::Bold(), .style = ui::theme::typography().titleLarge});
        ui::Text(ui::stringResource(label), {.style = ui::theme::typography().labelMedium});
      },
      loc);
}

void CreatorList(ui::FunctionRef<void(ui::LazyListScope&)> content, Loc loc) {
  ui::LazyColumn(
      {.modifier = ui::Modifier().fillMaxSize(), .contentPadding = {16_dp, 16_dp, 16_dp, 16_dp}, .spacing = 10_dp},
      content, loc);
}

// The white space set is named here once, so that the callers agree on what counts as blank.
bool isBlankText(std::string_view text) { return platform::text::isBlank(text, platform::text::kUnicodeWhiteSpace); }

}  // namespace talvora::shared::ios
