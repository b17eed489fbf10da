/*
 * Composes the small widgets that data screens share, passing the caller's source location to the
 * outermost toolkit call. Optional facts and status words are turned into plain strings first, by
 * joinDetails and statusLabel. The functions in detail serve the Loadable template in the header:
 * it turns a captured failure into text with loadFailureText, shows that through LoadableError and
 * puts whatever it shows inside LoadableFrame.
 */
#include "mobile/shared-ios/widgets/ios_shared_ui.hpp"

#include <variant>

#include "mobile/shared-ios/app/status_label.hpp"
#include "platform/base/overloaded.hpp"
#include "platform/text/whitespace.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/layout/window_insets.hpp"
#include "platform/ui/material/components.hpp"
#include "platform/ui/material/text.hpp"
#include "platform/ui/material/theme.hpp"

namespace talvora::shared::ios {

using resources::Res;
using ui::operator""_dp;

// Filling the width is what lets SpaceBetween push title and button to opposite ends; a row only
// as wide as its children would leave them side by side.
void ScreenTitle(const ui::StringResource& title, std::function<void()> action, Loc loc) {
  ui::Row(
      {.modifier = ui::Modifier().fillMaxWidth(),
       .horizontalArrangement = ui::Arrangement::SpaceBetween(),
       .verticalAlignment = ui::VerticalAlignment::CenterVertically()},
      [&] {
        ui::Text(ui::stringResource(title),
                 {.fontWeight = ui::FontWeight::Bold(), .style = ui::theme::typography().headlineSmall});
        ui::TextButton(std::move(action), [] { ui::Text(ui::stringResource(Res::string::action_refresh())); });
      },
      loc);
}

void SectionTitle(const ui::StringResource& title, Loc loc) {
  // talvoraTypography sets titleMedium at 500, so the explicit Bold is what makes the heading
  // heavier than other text in that style.
  ui::Text(ui::stringResource(title),
           {.fontWeight = ui::FontWeight::Bold(), .style = ui::theme::typography().titleMedium}, loc);
}

void EmptyMessage(const ui::StringResource& text, ui::Modifier modifier, Loc loc) {
  ui::Text(ui::stringResource(text),
           {.modifier = modifier.padding(0_dp, 20_dp), .color = ui::theme::colorScheme().onSurfaceVariant}, loc);
}

// The column takes all the space because both centrings act only on room left over around the
// indicator.
void Loading(Loc loc) {
  ui::Column(
      {.modifier = ui::Modifier().fillMaxSize(),
       .verticalArrangement = ui::Arrangement::Center(),
       .horizontalAlignment = ui::HorizontalAlignment::CenterHorizontally()},
      [] { ui::CircularProgressIndicator(); }, loc);
}

std::string joinDetails(const std::vector<std::optional<std::string>>& parts, bool isolated) {
  std::string line;
  // Tracks whether a part was written, not whether line is empty: a present but empty part still
  // counts, so "" followed by "A" gives " · A". An absent part adds no separator: "A", nothing,
  // "B" gives "A · B".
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

void DetailLine(const std::vector<std::optional<std::string>>& parts, ui::TextStyle style, Loc loc) {
  // A server text in Latin script (a genre, a tier, a date, a status word without a label)
  // would otherwise pull its neighbours' separators into its own direction and reorder the
  // line.
  const bool rtl = ui::LocalLayoutDirection.current() == ui::LayoutDirection::Rtl;
  // Replaces any direction in the caller's style, on this function's own copy. Right to left needs
  // both halves: the isolates keep each part's script to itself, and the fixed paragraph direction
  // orders the parts and separators.
  style.textDirection = rtl ? ui::TextDirection::Rtl : ui::TextDirection::Content;
  ui::Text(joinDetails(parts, rtl), {.color = ui::theme::colorScheme().onSurfaceVariant, .style = style}, loc);
}

namespace {

// The five words that have accessor functions of their own are read through them.
const ui::StringResource* statusResource(std::string_view key) {
  // A key not matched here yields null, and statusLabel then shows the raw key text instead of a
  // translation.
  if (key == "status_active") return &Res::string::status_active();
  if (key == "status_paused") return &Res::string::status_paused();
  if (key == "status_completed") return &Res::string::status_completed();
  if (key == "status_ended") return &Res::string::status_ended();
  if (key == "status_abandoned") return &resources::status_abandoned();
  if (key == "status_draft") return &resources::status_draft();
  if (key == "status_published") return &resources::status_published();
  if (key == "status_in_review") return &resources::status_in_review();
  if (key == "status_archived") return &resources::status_archived();
  return nullptr;
}

}  // namespace

// statusLabelSource picks one of three outcomes: no label, a key to translate, or a text shown as
// it is. The visitor must handle each alternative, or the call does not compile.
std::optional<std::string> statusLabel(std::string_view status) {
  return std::visit(platform::base::overloaded{
                        [](std::monostate) -> std::optional<std::string> { return std::nullopt; },
                        [](const StatusLabelKey& k) -> std::optional<std::string> {
                          const ui::StringResource* r = statusResource(k.key);
                          return r ? ui::stringResource(*r) : std::string(k.key);
                        },
                        [](const std::string& readable) -> std::optional<std::string> { return readable; },
                    },
                    statusLabelSource(status));
}

namespace detail {

std::string loadFailureText(const std::exception_ptr& failure, const std::string& genericText) {
  try {
    // An exception_ptr can be inspected only by rethrowing it. A null one throws nothing and falls
    // through to the generic text, as does an exception not derived from std::exception.
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    const char* message = e.what();
    // Returning here copies the message into a string while the exception that owns it is still
    // alive.
    if (message && !platform::text::isBlank(message, platform::text::kUnicodeWhiteSpace)) return message;
  } catch (...) {}
  return genericText;
}

void LoadableError(const std::string& message, std::function<void()> retry, Loc loc) {
  ui::Column(
      {.modifier = ui::Modifier().fillMaxSize().padding(24_dp),
       .verticalArrangement = ui::Arrangement::Center(),
       .horizontalAlignment = ui::HorizontalAlignment::CenterHorizontally()},
      [&] {
        ui::Text(message, {.color = ui::theme::colorScheme().error});
        ui::Spacer(ui::Modifier().height(12_dp));
        ui::Button(std::move(retry), [] { ui::Text(ui::stringResource(Res::string::action_retry())); });
      },
      loc);
}

void LoadableFrame(const ui::Modifier& modifier, const ui::Content& content, Loc loc) {
  ui::Column({.modifier = modifier.fillMaxSize()}, content, loc);
}

}  // namespace detail

}  // namespace talvora::shared::ios
