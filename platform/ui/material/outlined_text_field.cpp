/*
 * Draws a text field inside an outline, with a label that either rests in the empty field or
 * floats on the top edge. An inner layout places the row and the floated label and records the
 * label's horizontal extent in a shared gap, which the outline drawing then reads to leave an
 * opening. An outer layout stacks that field and the supporting text at one width. The string
 * overload delegates to the TextFieldValue one, remembering caret and selection on the caller's
 * behalf.
 */
#include "platform/ui/material/outlined_text_field.hpp"

#include <algorithm>

#include "platform/text/utf16.hpp"
#include "platform/ui/draw/draw_scope.hpp"
#include "platform/ui/input/basic_text_field.hpp"
#include "platform/ui/layout/emit.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/material/text.hpp"
#include "platform/ui/material/theme.hpp"
#include "platform/ui/runtime/composition_local.hpp"
#include "platform/ui/runtime/remember.hpp"

namespace talvora::ui {

namespace {

constexpr Dp kMinWidth{280};
constexpr Dp kMinHeight{56};
constexpr Dp kHorizontalPadding{16};
constexpr Dp kVerticalPadding{16};
constexpr Dp kTrailingSize{48};

}  // namespace

// Focus and content decide first whether the label floats; colours, the inner field's parameters
// and the emitted children all follow from that one decision.
void OutlinedTextField(const TextFieldValue& value, std::function<void(const TextFieldValue&)> onValueChange,
                       OutlinedTextFieldParams p, std::source_location loc) {
  Composer& c = currentComposer();
  c.startGroup(keyOf(loc));
  auto& focused = remember([] { return mutableStateOf(false); });
  const ColorScheme& cs = theme::colorScheme();
  const Typography& type = theme::typography();
  const bool isFocused = focused.value() && p.enabled;
  // A running composition counts as content even while the text is empty, so neither label nor
  // placeholder is shown over it.
  const bool empty = value.text.empty() && !value.composition;
  // False without a label, which is what lets the floated branch below dereference p.label
  // unchecked.
  const bool floated = p.label && (isFocused || !empty);
  const Color disabled = cs.onSurface.copy(0.38f);
  // Disabled is tested first and wins over focus.
  const Color outline = !p.enabled ? cs.onSurface.copy(0.12f) : isFocused ? cs.primary : cs.outline;
  const Color labelColor = !p.enabled ? disabled : isFocused ? cs.primary : cs.onSurfaceVariant;
  const TextStyle textStyle = LocalTextStyle.current().merge(p.textStyle.value_or(type.bodyLarge));
  const Shape shape = theme::shapes().extraSmall;

  BasicTextFieldParams fp;
  fp.modifier = Modifier().fillMaxWidth().onFocusChanged([focused](bool f) mutable { focused.setValue(f); });
  fp.enabled = p.enabled;
  fp.singleLine = p.singleLine;
  // A single-line field pins both limits to 1 and ignores the caller's. Otherwise minLines 0
  // becomes 1, and a negative maxLines becomes 0, meaning no limit.
  fp.minLines = p.singleLine ? 1 : std::max(1, p.minLines);
  fp.maxLines = p.singleLine ? 1 : std::max(0, p.maxLines);
  fp.textStyle = textStyle;
  fp.textColor = p.enabled ? textStyle.color.value_or(cs.onSurface) : disabled;
  fp.cursorColor = cs.primary;
  fp.selectionColor = cs.primary.copy(0.4f);
  fp.password = p.password;
  fp.passwordRevealed = p.passwordRevealed;
  fp.maxLength = p.maxLength;

  // The floated label sits on the outline, which breaks around it (its place is known
  // after layout, and drawing follows layout).
  auto& gap = remember([] { return std::make_shared<std::pair<float, float>>(0.0f, 0.0f); });
  const float outlineWidth = LocalDensity.current().px(Dp(isFocused ? 2 : 1));
  // Runs at draw time and holds gap as a shared pointer, so it sees the extent the latest layout
  // stored rather than the value at composition.
  auto drawOutline = [gap, floated, outline, shape, outlineWidth](DrawScope& s) {
    const Size size = s.size();
    const float w = outlineWidth;
    // A stroke straddles its path, so the path is inset by half the width: with w = 2 and a width
    // of 100 it runs from 1 to 99 and the ink covers 0 to 100.
    const Rect r{w / 2, w / 2, size.width - w / 2, size.height - w / 2};
    CornerRadii radii = shape.resolve(size, s.density(), s.layoutDirection());
    // The inset path needs a smaller radius to keep the outer edge's curve: a corner of 4 with w =
    // 2 is stroked at 3. Square corners stay at 0 instead of going negative.
    auto shrink = [&](float v) { return std::max(0.0f, v - w / 2); };
    radii = {shrink(radii.topLeft), shrink(radii.topRight), shrink(radii.bottomRight), shrink(radii.bottomLeft)};
    s.canvas().save();
    // The strip from -w to 2w spans the whole top stroke, which lies between 0 and w. The
    // surrounding save and restore keep this clip from reaching later drawing.
    if (floated && gap->second > gap->first) s.canvas().clipOutRect({gap->first, -w, gap->second, 2 * w});
    s.canvas().strokeRoundRect(r, radii, outline, {w});
    s.canvas().restore();
  };
  const float labelStart = LocalDensity.current().px(Dp(12));
  const bool rtl = LocalLayoutDirection.current() == LayoutDirection::Rtl;
  // The row of the text and the trailing content, then the floated label on the outline.
  MeasurePolicy outlined = [gap, labelStart, rtl](const MeasureContext&, std::span<LayoutNode* const> kids,
                                                  const Constraints& k) {
    Size size{k.minWidth, k.minHeight};
    if (!kids.empty()) {
      // The row alone sets the reported size; the label is fitted to it afterwards and never
      // enlarges it.
      size = kids[0]->measure(k);
      kids[0]->place({0, 0});
    }
    *gap = {0.0f, 0.0f};
    // A second child exists only while the label floats. Otherwise the gap stays at the zeros just
    // written, and the outline closes again.
    if (kids.size() > 1) {
      const Size l = kids[1]->measure(Constraints{0, std::max(0.0f, size.width - 2 * labelStart), 0, kInfinity});
      // Right to left, a width of 280, a start of 12 and a label 60 wide give x = 208, so the gap
      // runs from 208 to 268.
      const float x = rtl ? size.width - labelStart - l.width : labelStart;
      // Half the label's height lies above the top edge: a height of 16 gives y = -8. Rounding
      // keeps the offset whole.
      kids[1]->place({x, -std::round(l.height / 2)});
      *gap = {x, x + l.width};
    }
    return size;
  };
  auto field = [&] {
    auto children = [&] {
      Row({.modifier = Modifier().fillMaxWidth().heightIn(kMinHeight, kUnspecifiedDp),
           .verticalAlignment = VerticalAlignment::CenterVertically()},
          [&] {
            // Beside trailing content the text stops 4 dp before its 48 dp box.
            const PaddingValues textPadding{kHorizontalPadding, kVerticalPadding,
                                            p.trailing ? Dp(4) : kHorizontalPadding, kVerticalPadding};
            Box(Modifier().weight(1).padding(textPadding), [&] {
              BasicTextField(value, onValueChange, fp);
              // A focused empty field with a label has floated it, so the placeholder takes its
              // place; unfocused, the label itself rests here in the input's text style.
              if (empty) {
                // In the field: the resting label, or the placeholder once there is room for it.
                if (p.label && !floated) {
                  Text(*p.label, {.color = labelColor, .maxLines = 1, .style = textStyle});
                } else if (p.placeholder && (isFocused || !p.label)) {
                  Text(*p.placeholder,
                       {.color = p.enabled ? cs.onSurfaceVariant : disabled, .maxLines = 1, .style = textStyle});
                }
              }
            });
            if (p.trailing) {
              Box({.modifier = Modifier().sizeIn(kTrailingSize, kTrailingSize, kUnspecifiedDp, kUnspecifiedDp),
                   .contentAlignment = Alignment::Center()},
                  p.trailing);
            }
          });
      // Must be emitted after the row, because the layout policy takes child 0 as the row and
      // child 1 as the label. The 4 dp padding widens the gap beyond the letters and, with the 12
      // dp start, lines them up with the 16 dp text padding.
      if (floated) {
        Text(*p.label, {.modifier = Modifier().padding(Dp(4), Dp(0)),
                        .color = labelColor,
                        .maxLines = 1,
                        .style = type.bodySmall});
      }
    };
    Layout(Modifier().fillMaxWidth().drawBehind(drawOutline), std::move(outlined), children);
  };
  auto supporting = [&] {
    if (!p.supportingText) return;
    Text(*p.supportingText, {.modifier = Modifier().padding({kHorizontalPadding, Dp(4), kHorizontalPadding, Dp(0)}),
                             .color = p.enabled ? cs.onSurfaceVariant : disabled,
                             .style = type.bodySmall});
  };
  // The order matters: the outer policy gives the minimum height to the first child and stacks the
  // next one below it.
  auto body = [&] {
    field();
    supporting();
  };
  const float minW = LocalDensity.current().px(kMinWidth);
  const float minH = LocalDensity.current().px(kMinHeight);
  // The field takes its constraints' width (280 dp when they leave it free); the supporting
  // text goes below at the same width.
  MeasurePolicy policy = [minW, minH](const MeasureContext&, std::span<LayoutNode* const> kids, const Constraints& k) {
    // At density 1, limits of 0 to 600 give 280, a maximum of 200 gives 200, and a minimum of 400
    // gives 400.
    const float w = k.hasBoundedWidth() ? std::clamp(minW, k.minWidth, k.maxWidth) : std::max(minW, k.minWidth);
    float h = 0;
    for (std::size_t i = 0; i < kids.size(); ++i) {
      // Equal minimum and maximum force the width, while the open height lets a multi-line field
      // grow.
      const Size s = kids[i]->measure(i == 0 ? Constraints{w, w, minH, kInfinity} : Constraints{w, w, 0, kInfinity});
      kids[i]->place({0, h});
      h += s.height;
    }
    return k.constrain({w, h});
  };
  const bool enabled = p.enabled;
  Layout(p.modifier.semantics(
             [&](SemanticsConfiguration& s) {
               if (!enabled) s.disabled = true;
             },
             true),
         std::move(policy), body, loc);
  c.endGroup();
}

// Keeps a full TextFieldValue between compositions and reconciles its text with the caller's
// string each time it is composed.
void OutlinedTextField(const std::string& value, std::function<void(const std::string&)> onValueChange,
                       OutlinedTextFieldParams p, std::source_location loc) {
  namespace text = ::talvora::platform::text;
  Composer& c = currentComposer();
  c.startGroup(keyOf(loc));
  // The caret offset counts UTF-16 units, not bytes: "a" followed by an emoji outside the basic
  // plane gives 3.
  auto& local = remember([&] {
    const int end = static_cast<int>(text::utf16Length(value));
    return mutableStateOf(TextFieldValue{value, {end, end}, std::nullopt});
  });
  // When the caller echoes the edit back, the texts match and the caret stays put. If the user
  // types "ab" and the caller keeps "a", the next composition restores "a" with the caret at 1.
  if (local.peek().text != value) {
    // The caller changed or refused the text: show theirs with the caret at its end.
    const int end = static_cast<int>(text::utf16Length(value));
    local.setValue(TextFieldValue{value, {end, end}, std::nullopt});
  }
  auto onChange = [local, onValueChange](const TextFieldValue& next) mutable {
    // Compared before the new value is stored, since afterwards the two would always match. Caret
    // and selection moves are stored too, but do not reach the caller.
    const bool textChanged = next.text != local.peek().text;
    local.setValue(next);
    if (textChanged && onValueChange) onValueChange(next.text);
  };
  OutlinedTextField(local.value(), std::move(onChange), std::move(p), loc);
  c.endGroup();
}

}  // namespace talvora::ui
