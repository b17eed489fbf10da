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

std::string joinDetails(const std::vector<std::optional<std::string>>& parts, bool isolated) {
  std::string line;
  bool first = true;
  for (const auto& part : parts) {
    if (!part) continue;
    if (!first) line += " \u00B7 ";
    // First strong isolate ... pop directional isolate.
    line += isolated ? "\u2068" + *part + "\u2069" : *part;
    first = false;
  }
  return line;
}

void DetailLine(const std::vector<std::optional<std::string>>& parts, Loc loc) {
  // A server text in Latin script (a tier, a date, a status word without a label) would
  // otherwise pull its neighbours' separators into its own direction and reorder the line.
  const bool rtl = ui::LocalLayoutDirection.current() == ui::LayoutDirection::Rtl;
  ui::Text(joinDetails(parts, rtl),
           {.color = ui::theme::colorScheme().onSurfaceVariant,
            .style = {.textDirection = rtl ? ui::TextDirection::Rtl : ui::TextDirection::Content}},
           loc);
}

bool isBlankText(std::string_view text) { return platform::text::isBlank(text, platform::text::kUnicodeWhiteSpace); }

}  // namespace talvora::shared::ios
