/*
 * Runs the theme in real windows and judges it by the frames that reach the screen. One test
 * switches the host's appearance and checks the first frame drawn afterwards, both by a log the
 * draw step keeps and by a saved screenshot. The other sends Tab key presses through the X server,
 * finds the focused control in the semantics tree, and measures how many pixels changed strongly
 * against an unfocused screenshot. Both choose the starting appearance through an environment
 * variable set before the host opens, and both skip when no window can be opened.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "core/designsystem/color_tokens.hpp"
#include "mobile/shared-ios/theme/talvora_theme.hpp"
#include "platform/async/main_loop.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/window/window_host.hpp"
#include "tests/platform/ui/contrast.hpp"
#include "tests/platform/ui/keep_video_loaded.hpp"
#include "tests/platform/ui/window_test_support.hpp"
#include "tests/platform/ui/x11_input.hpp"

namespace {

using namespace talvora::ui;
using talvora::shared::ios::TalvoraTheme;
namespace tokens = talvora::core::designsystem::tokens;
namespace async = talvora::platform::async;

using talvora::ui::testing::runUntil;

TEST(TalvoraThemeWindow, TheSystemAppearanceFlipsTheSchemeOnTheNextFrame) {
  // Set before openHost so that the window starts light; the check on painted.back() below depends
  // on it.
  setenv("TALVORA_DARK_APPEARANCE", "0", 1);
  async::MainLoop loop;
  std::unique_ptr<WindowHost> host;
  if (auto why = talvora::ui::testing::openHost(
          host, loop.executor(), {.title = "Talvora theme", .width = Dp(120), .height = Dp(120), .density = 1}))
    GTEST_SKIP() << *why;
  // The background each drawn frame painted, as the composition before it chose it.
  std::vector<Color> painted;
  host->setContent([&painted] {
    TalvoraTheme([&painted] {
      const Color background = theme::colorScheme().background;
      // The draw lambda captures background by value, so each entry is the colour its composition
      // chose and not whatever the theme holds when the frame is drawn.
      Spacer(Modifier().fillMaxSize().background(background).drawBehind([&painted, background](DrawScope&) {
        painted.push_back(background);
      }));
    });
  });
  // Waiting until no further frame is needed makes the last entry the settled starting colour and
  // keeps leftover startup frames out of the count taken below.
  ASSERT_TRUE(runUntil(loop, [&] { return host->framesDrawn() >= 1 && !host->composition().needsFrame(); }));
  ASSERT_FALSE(painted.empty());
  EXPECT_EQ(painted.back(), tokens::TalvoraLightColorScheme().background);

  for (bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "to dark" : "to light");
    // Doubles as the index of the first frame drawn after the switch: with 3 entries so far,
    // painted[3] is that frame. Checking it rather than back() catches a stale frame that a later
    // one would have hidden.
    const std::size_t before = painted.size();
    const std::uint64_t frames = host->framesDrawn();
    host->setDarkAppearance(dark);
    ASSERT_TRUE(runUntil(loop, [&] { return host->framesDrawn() > frames && painted.size() > before; }));
    const ColorScheme& scheme = dark ? tokens::TalvoraDarkColorScheme() : tokens::TalvoraLightColorScheme();
    EXPECT_EQ(painted[before], scheme.background);

    const std::string path = (std::filesystem::temp_directory_path() / "talvora_theme_window.png").string();
    ASSERT_TRUE(host->saveScreenshot(path));
    // The window is 120 by 120 pixels at density 1, so (60, 60) is its centre.
    EXPECT_EQ(ImageBitmap::loadPng(path).pixel(60, 60), scheme.background.argb);
    std::filesystem::remove(path);
  }
  unsetenv("TALVORA_DARK_APPEARANCE");
}

// Tab reaches each kind of control; what its focus changes must differ from the unfocused
// picture by at least 3:1, over at least a 1 dp band of the control's perimeter (a thumb's
// for the slider), in both schemes and both directions.
TEST(TalvoraThemeWindow, EveryKindOfControlShowsItsFocusInBothSchemes) {
  talvora::ui::testing::XInput x;
  if (!x.ok()) GTEST_SKIP() << "no X display with the test extension";
  // The 360 by 620 dp window is therefore 720 by 1240 pixels, and 1 dp of focus band is 2 pixels
  // thick.
  constexpr float kDensity = 2;
  for (const bool dark : {false, true}) {
    for (const auto direction : {LayoutDirection::Ltr, LayoutDirection::Rtl}) {
      const std::string scheme =
          std::string(dark ? "dark" : "light") + (direction == LayoutDirection::Rtl ? "_rtl" : "");
      SCOPED_TRACE(scheme);
      // Set again on each pass, ahead of openHost, because TalvoraTheme below is given no flag and
      // follows the host's appearance.
      setenv("TALVORA_DARK_APPEARANCE", dark ? "1" : "0", 1);
      async::MainLoop loop;
      std::unique_ptr<WindowHost> host;
      if (auto why = talvora::ui::testing::openHost(
              host, loop.executor(),
              {.title = "Talvora focus", .width = Dp(360), .height = Dp(620), .density = kDensity}))
        GTEST_SKIP() << *why;
      // Lives outside the content so that the field's text survives recomposition; the change
      // callback writes through its own captured handle to it.
      auto text = mutableStateOf(std::string());
      host->setContent([&] {
        TalvoraTheme([&] {
          CompositionLocalProvider({LocalLayoutDirection.provides(direction)}, [&] {
            Surface({.modifier = Modifier().fillMaxSize()}, [&] {
              Column({.modifier = Modifier().fillMaxSize().padding(Dp(16)),
                      .verticalArrangement = Arrangement::spacedBy(Dp(12))},
                     [&] {
                       Button([] {}, [] { Text("Filled"); });
                       TextButton([] {}, [] { Text("Text"); });
                       OutlinedButton([] {}, [] { Text("Outlined"); });
                       FilterChip(
                           true, [] {}, "Chosen");
                       FilterChip(
                           false, [] {}, "Unchosen");
                       Card({.modifier = Modifier().width(Dp(200)), .onClick = [] {}},
                            [] { Text("Card", {.modifier = Modifier().padding(Dp(16))}); });
                       // The tag gives the slider a name to report, as it has no text of its own;
                       // the perimeter calculation below also looks for this name.
                       Slider(0.5f, [](float) {}, {.modifier = Modifier().testTag("slider")});
                       OutlinedTextField(text.value(), [text](const std::string& v) mutable { text.setValue(v); },
                                         {.label = std::string("Field")});
                     });
            });
          });
        });
      });
      ASSERT_TRUE(runUntil(loop, [&] { return host->framesDrawn() >= 1 && !host->composition().needsFrame(); }));
      SDL_Window* window = talvora::ui::testing::newestWindow();
      ASSERT_NE(window, nullptr);
      // Key presses go to the window that has the keyboard, so it must have it before the first
      // Tab. The short run lets the loop handle the resulting events before the baseline is saved.
      x.focus(window);
      loop.context().run_for(std::chrono::milliseconds(150));
      const auto dir = talvora::ui::testing::snapshotDir();
      // The baseline for each comparison in this pass, so it has to be taken before Tab gives a
      // control the focus.
      const std::string unfocusedPath = (dir / ("focus_" + scheme + "_none.png")).string();
      ASSERT_TRUE(host->saveScreenshot(unfocusedPath));
      const ImageBitmap unfocused = ImageBitmap::loadPng(unfocusedPath);
      // What has the keyboard: its name and box.
      auto focused = [&]() -> std::optional<std::pair<std::string, Rect>> {
        // Walks the tree with an explicit stack and stops at the first focused node. The name is
        // its test tag, else its first text, else "?".
        std::vector<SemanticsNode> stack{buildSemanticsTree(host->composition().rootNode())};
        while (!stack.empty()) {
          SemanticsNode n = std::move(stack.back());
          stack.pop_back();
          if (n.config.focused)
            return std::pair{n.config.testTag ? *n.config.testTag
                                              : (n.config.text.empty() ? std::string("?") : n.config.text.front()),
                             n.bounds};
          for (auto& c : n.children) stack.push_back(std::move(c));
        }
        return std::nullopt;
      };
      std::vector<std::string> reached;
      // One press for each of the eight controls in the column.
      for (int stop = 0; stop < 8; ++stop) {
        const auto before = focused();
        x.key("Tab", true);
        x.key("Tab", false);
        // Both events must have arrived in the queue before the loop is run to handle them.
        ASSERT_TRUE(talvora::ui::testing::XInput::waitQueued(
            window, {talvora::ui::testing::XInput::Kind::KeyDown, talvora::ui::testing::XInput::Kind::KeyUp}));
        host->requestFrame();
        ASSERT_TRUE(runUntil(loop, [&] {
          const auto now = focused();
          // At the first stop nothing had focus before, so gaining it is enough. After that the
          // name must change, which is why neighbouring controls need different names; the frame
          // must also have settled before the screenshot.
          return now && (!before || now->first != before->first) && !host->composition().needsFrame();
        }));
        const auto [name, box] = *focused();
        reached.push_back(name);
        const std::string path = (dir / ("focus_" + scheme + "_" + name + ".png")).string();
        ASSERT_TRUE(host->saveScreenshot(path));
        const ImageBitmap shot = ImageBitmap::loadPng(path);
        // The component's perimeter: the thumb's for the slider, else the box's.
        const float perimeter =
            name == "slider" ? std::numbers::pi_v<float> * 20 * kDensity : 2 * (box.width() + box.height());
        int changed = 0;
        std::vector<double> contrasts;
        // The box is clipped to the screenshot, and only pixels inside it count, so focus drawn
        // outside a control's bounds adds nothing.
        for (int y = std::max(0, static_cast<int>(box.top)); y < std::min(shot.height(), static_cast<int>(box.bottom));
             ++y)
          for (int px = std::max(0, static_cast<int>(box.left));
               px < std::min(shot.width(), static_cast<int>(box.right)); ++px) {
            // The masks drop the alpha byte, leaving plain RGB for the contrast ratio.
            const double c =
                talvora::ui::testing::contrastRatio(shot.pixel(px, y) & 0xFFFFFFu, unfocused.pixel(px, y) & 0xFFFFFFu);
            if (c >= 3) {
              ++changed;
              contrasts.push_back(c);
            }
          }
        std::sort(contrasts.begin(), contrasts.end());
        // Changed area divided by perimeter is a mean thickness in pixels, and dividing by density
        // turns that into dp. A 400 by 80 pixel box has a perimeter of 960, so it needs 1920
        // changed pixels: 1920 / 960 / 2 = 1 dp. The slider's thumb, 20 dp across, has a perimeter
        // of about 126 pixels and needs about 252.
        const float band = changed / perimeter / kDensity;
        std::printf("%s %s: %d px changed by 3:1 or more (a %.2f dp band), median %.2f:1\n", scheme.c_str(),
                    name.c_str(), changed, band, contrasts.empty() ? 0.0 : contrasts[contrasts.size() / 2]);
        EXPECT_GE(band, 1.0f) << name;
      }
      // Comparing the whole list checks the order as well: focus follows the column from top to
      // bottom in both directions, with no control skipped or visited twice.
      EXPECT_EQ(reached, (std::vector<std::string>{"Filled", "Text", "Outlined", "Chosen", "Unchosen", "Card", "slider",
                                                   "Field"}));
      // Closes this pass's window while its loop still exists, and before the next pass opens the
      // one newestWindow is to return.
      host.reset();
    }
  }
  unsetenv("TALVORA_DARK_APPEARANCE");
}

}  // namespace
