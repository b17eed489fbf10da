#pragma once
// Basic material components: surfaces, cards, buttons, dividers, progress indicators and
// images, with the guidelines' default sizes, paddings, colours and state layers.

#include <functional>
#include <optional>
#include <source_location>
#include <string>

#include "platform/ui/draw/image_bitmap.hpp"
#include "platform/ui/layout/alignment.hpp"
#include "platform/ui/layout/modifier.hpp"
#include "platform/ui/runtime/content.hpp"

namespace talvora::ui {

using Loc = std::source_location;

struct BorderStroke {
  Dp width{1};
  Color color;
};

struct SurfaceParams {
  Modifier modifier;
  std::optional<Shape> shape;         // rectangle
  std::optional<Color> color;         // the scheme's surface
  std::optional<Color> contentColor;  // the "on" colour of color
  std::optional<BorderStroke> border;
  Dp tonalElevation{0};  // no tonal overlay is drawn; kept for the screens' arguments
  Dp shadowElevation{0};
};
void Surface(SurfaceParams params, Content content, Loc loc = Loc::current());
// A clickable surface: its pressed state layer, button role and enabled state.
struct ClickableSurfaceParams {
  SurfaceParams surface;
  bool enabled = true;
  std::optional<Role> role = Role::Button;
};
void Surface(std::function<void()> onClick, ClickableSurfaceParams params, Content content, Loc loc = Loc::current());

struct ButtonColors {
  Color containerColor, contentColor, disabledContainerColor, disabledContentColor;
};
struct ButtonParams {
  Modifier modifier;
  bool enabled = true;
  std::optional<Shape> shape;
  std::optional<ButtonColors> colors;
  std::optional<PaddingValues> contentPadding;
  std::optional<BorderStroke> border;
  Role role = Role::Button;  // what a reader calls it (a tab drawn as a button)
};
namespace ButtonDefaults {
inline constexpr Dp MinWidth{58};
inline constexpr Dp MinHeight{40};
inline constexpr PaddingValues ContentPadding{Dp(24), Dp(8), Dp(24), Dp(8)};
inline constexpr PaddingValues TextButtonContentPadding{Dp(12), Dp(8), Dp(12), Dp(8)};
ButtonColors buttonColors();
ButtonColors textButtonColors();
ButtonColors outlinedButtonColors();
BorderStroke outlinedButtonBorder(bool enabled);
}  // namespace ButtonDefaults

// Filled button: a pill of the primary colour with its label centred in a row.
void Button(std::function<void()> onClick, ButtonParams params, Content content, Loc loc = Loc::current());
void Button(std::function<void()> onClick, Content content, Loc loc = Loc::current());
void TextButton(std::function<void()> onClick, ButtonParams params, Content content, Loc loc = Loc::current());
void TextButton(std::function<void()> onClick, Content content, Loc loc = Loc::current());
void OutlinedButton(std::function<void()> onClick, ButtonParams params, Content content, Loc loc = Loc::current());
void OutlinedButton(std::function<void()> onClick, Content content, Loc loc = Loc::current());

struct CardColors {
  Color containerColor, contentColor;
};
struct CardParams {
  Modifier modifier;
  std::optional<Shape> shape;  // the theme's medium shape
  std::optional<CardColors> colors;
  std::function<void()> onClick;  // clickable when set
  bool enabled = true;
};
// Filled card; its content is a column.
void Card(CardParams params, Content content, Loc loc = Loc::current());

void HorizontalDivider(Modifier modifier = {}, Dp thickness = Dp(1), std::optional<Color> color = std::nullopt,
                       Loc loc = Loc::current());

struct ProgressParams {
  Modifier modifier;
  std::optional<Color> color;       // primary
  std::optional<Color> trackColor;  // linear: surfaceContainerHighest; circular: none
  Dp strokeWidth{4};
};
// Indeterminate spinner, 40 dp by default; it asks for frames while shown.
void CircularProgressIndicator(ProgressParams params = {}, Loc loc = Loc::current());
// Determinate bar, 240 dp by 4 dp by default; progress is limited to 0..1 (NaN shows 0).
void LinearProgressIndicator(float progress, ProgressParams params = {}, Loc loc = Loc::current());

struct ImageParams {
  Modifier modifier;
  Alignment alignment = Alignment::Center();
  ContentScale contentScale = ContentScale::Fit;
  float alpha = 1;
};
// A decoded bitmap; the description is what assistive technology reads (none: decorative).
void Image(const ImageBitmap& bitmap, std::optional<std::string> contentDescription, ImageParams params = {},
           Loc loc = Loc::current());

}  // namespace talvora::ui
