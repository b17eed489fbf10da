/*
 * Runs small screens built from the Material components through a headless UI harness and checks
 * clicks, sizes, semantics and pixels. The content sits in one themed full-window surface, so
 * bounds are measured from the window's top left corner in dp. State is changed between checks,
 * either through a mutable state or a harness setting, and the next check reads what the
 * recomposed screen shows. A shared sign-in screen serves both the semantics test and the snapshot
 * test, which differ in its busy flag.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::ui {
namespace {

using testing::UiTest;

// The dark setting is read during composition, so changing it later swaps the colour scheme
// without a second setContent.
void Themed(Content content) {
  const bool dark = isSystemInDarkTheme();
  MaterialTheme(dark ? ColorScheme::baselineDark() : ColorScheme::baselineLight(), Typography::baseline(), Shapes{},
                [&] { Surface({.modifier = Modifier().fillMaxSize()}, content); });
}

TEST(Material, AClickOnADisabledButtonOrCardDoesNothing) {
  UiTest t;
  auto enabled = mutableStateOf(false);
  int buttonClicks = 0, cardClicks = 0;
  t.setContent([&] {
    Themed([&] {
      Column([&] {
        Button([&buttonClicks] { ++buttonClicks; }, ButtonParams{.enabled = enabled.value()}, [] { Text("Send"); });
        Card({.onClick = [&cardClicks] { ++cardClicks; }, .enabled = enabled.value()}, [] { Text("A story"); });
      });
    });
  });
  // The same clicks are made before and after enabling. The zero counts mean something only
  // because the second round shows that these clicks do reach both components.
  t.onNodeWithText("Send").assertIsNotEnabled().performClick();
  t.onNodeWithText("A story").assertIsNotEnabled().performClick();
  EXPECT_EQ(buttonClicks, 0);
  EXPECT_EQ(cardClicks, 0);
  enabled.setValue(true);
  // The new enabled flag reaches the button and card through recomposition, which must finish
  // before the next click.
  t.waitForIdle();
  t.onNodeWithText("Send").assertIsEnabled().performClick();
  t.onNodeWithText("A story").performClick();
  EXPECT_EQ(buttonClicks, 1);
  EXPECT_EQ(cardClicks, 1);
}

TEST(Material, ButtonsKeepTheirMinimumSizeAndPadding) {
  UiTest t;
  t.setContent([&] {
    Themed([&] {
      Column([&] {
        TextButton([] {}, {.modifier = Modifier().testTag("text")}, [] { Text("i"); });
        Button([] {}, {.modifier = Modifier().testTag("filled")}, [] { Box(Modifier().size(100_dp, 10_dp)); });
        OutlinedButton([] {}, {.modifier = Modifier().fillMaxWidth().testTag("wide")}, [] { Text("Wide"); });
      });
    });
  });
  const Rect text = t.onNodeWithTag("text").boundsDp();
  // The one-letter label is narrower than the button's minimum, so 58 is the minimum width and not
  // label plus padding.
  EXPECT_NEAR(text.width(), 58, 0.5);
  EXPECT_NEAR(text.height(), 40, 0.5);
  // The top is 40 because the text button above is 40 high. The width is 100 of content plus 24 of
  // padding on each side, 148, and the 10 dp content is raised to the 40 dp minimum height.
  t.onNodeWithTag("filled").assertBoundsDp({0, 40, 148, 80});
  EXPECT_NEAR(t.onNodeWithTag("wide").boundsDp().width(), 390, 0.5);
}

TEST(Material, LinearProgressIsLimitedAndTheSpinnerIsIndeterminate) {
  // Each value is paired with the expected one at its index. NaN needs its own care, since
  // comparisons with it are false and a plain clamp would let it through; it has to read as 0.
  const float values[] = {0.375f, 1.5f, -0.05f, std::nanf("")};
  const float expected[] = {0.375f, 1.0f, 0.0f, 0.0f};
  for (int i = 0; i < 4; ++i) {
    UiTest t;
    t.setContent([&] { Themed([&] { LinearProgressIndicator(values[i]); }); });
    auto p = t.onNodeWithRole(Role::ProgressIndicator).config().progress;
    ASSERT_TRUE(p && p->current);
    EXPECT_FLOAT_EQ(*p->current, expected[i]);
  }
  UiTest t;
  t.setContent([&] { Themed([&] { Column([] { CircularProgressIndicator(); }); }); });
  auto p = t.onNodeWithRole(Role::ProgressIndicator).config().progress;
  ASSERT_TRUE(p);
  // Progress that is present but has no current value is how an indeterminate indicator differs
  // from one standing at 0.
  EXPECT_FALSE(p->current);
  t.onNodeWithRole(Role::ProgressIndicator).assertBoundsDp({0, 0, 40, 40});
  // The spinner only redraws on frames; it never recomposes the screen.
  t.advanceTimeBy(100);
  EXPECT_FALSE(t.composition().needsCompose());
}

TEST(Material, TheThemeFollowsTheDarkAppearanceSetting) {
  UiTest t;
  // Written whenever the content composes, so it holds the colour of the latest composition.
  Color seen;
  t.setContent([&] { Themed([&] { seen = theme::colorScheme().surface; }); });
  EXPECT_EQ(seen, ColorScheme::baselineLight().surface);
  t.setDarkTheme(true);
  EXPECT_EQ(seen, ColorScheme::baselineDark().surface);
}

// A small sign-in screen, to read its semantics tree as a screen reader would.
void SignInScreen(bool busy, const std::string& error) {
  Column(
      {.modifier = Modifier().fillMaxSize().padding(16_dp), .verticalArrangement = Arrangement::spacedBy(8_dp)}, [&] {
        Text("Welcome back", {.modifier = Modifier().semantics([](SemanticsConfiguration& s) { heading(s); })});
        // Remembered, so the typed address survives recomposition. The callback copies the state
        // handle, and the copy writes to the same value.
        auto& email = remember([] { return mutableStateOf(TextFieldValue{"ann@example.com"}); });
        BasicTextField(
            email.value(), [email](const TextFieldValue& v) mutable { email.setValue(v); },
            {.modifier = Modifier().fillMaxWidth().testTag("email"), .textStyle = theme::typography().bodyLarge});
        BasicTextField(
            TextFieldValue{"secret"}, [](const TextFieldValue&) {},
            {.modifier = Modifier().fillMaxWidth(), .textStyle = theme::typography().bodyLarge, .password = true});
        if (!error.empty()) {
          Text(error, {.modifier = Modifier().semantics([](SemanticsConfiguration& s) { liveRegion(s); }),
                       .color = theme::colorScheme().error});
        }
        Button([] {}, {.modifier = Modifier().fillMaxWidth(), .enabled = !busy},
               [&] { Text(busy ? "Signing in" : "Sign in"); });
        // The five stars would be read one by one; their semantics are replaced by a single
        // description. The empty block further down leaves its decoration out of the tree
        // altogether.
        Row(Modifier().clearAndSetSemantics([](SemanticsConfiguration& s) { contentDescription(s, "Rating 4 of 5"); }),
            [] {
              for (int i = 0; i < 5; ++i) key(i, [] { Text("*"); });
            });
        Box(Modifier().clearAndSetSemantics([](SemanticsConfiguration&) {}), [] { Text("decoration"); });
      });
}

TEST(Material, TheSemanticsTreeOfASmallScreenSaysWhatAScreenReaderNeeds) {
  UiTest t;
  t.setContent([&] { Themed([&] { SignInScreen(true, "Wrong password"); }); });
  EXPECT_EQ(t.semanticsTree(true, false),
            "- Root\n"
            "  - Text=[\"Welcome back\"] Heading\n"
            "  - EditableText=\"ann@example.com\" Tag=\"email\"\n"
            "  - EditableText=\"\u2022\u2022\u2022\u2022\u2022\u2022\" Password\n"
            "  - Text=[\"Wrong password\"] LiveRegion=Polite\n"
            "  - Button Text=[\"Signing in\"] Disabled OnClick\n"
            "  - Description=[\"Rating 4 of 5\"]\n");
  // Unmerged, the button's label is a node of its own below the button.
  const std::string unmerged = t.semanticsTree(false, false);
  EXPECT_NE(unmerged.find("  - Button Disabled OnClick\n    - Text=[\"Signing in\"]\n"), std::string::npos) << unmerged;
  // Top 48 is 16 of padding, a 24 dp heading line and the 8 dp gap; right 374 is the 390 dp window
  // less 16.
  t.onNodeWithTag("email").assertBoundsDp({16, 48, 374, 72}, 2);
}

TEST(Material, ASampleScreenIsSavedAsPng) {
  UiTest t;
  t.setContent([&] { Themed([&] { SignInScreen(false, "Wrong password"); }); });
  const std::string path = t.saveSnapshot("material_sign_in");
  const ImageBitmap png = ImageBitmap::loadPng(path);
  ASSERT_FALSE(png.empty());
  EXPECT_EQ(png.width(), 390 * 3);
  // The filled button's container is the primary colour.
  const Rect b = t.onNodeWithText("Sign in").boundsDp();
  // Ten dp inside the left edge at mid height is clear of the centred label and of the outline's
  // corners. Bounds are in dp and the image has three pixels per dp, hence the factor 3.
  EXPECT_EQ(png.pixel(static_cast<int>((b.left + 10) * 3), static_cast<int>((b.top + b.bottom) / 2 * 3)),
            ColorScheme::baselineLight().primary.argb);
}

}  // namespace
}  // namespace talvora::ui
