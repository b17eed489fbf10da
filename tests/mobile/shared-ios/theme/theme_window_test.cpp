#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/designsystem/color_tokens.hpp"
#include "mobile/shared-ios/theme/talvora_theme.hpp"
#include "platform/async/main_loop.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/window/window_host.hpp"
#include "tests/platform/ui/window_test_support.hpp"

namespace {

using namespace talvora::ui;
using talvora::shared::ios::TalvoraTheme;
namespace tokens = talvora::core::designsystem::tokens;
namespace async = talvora::platform::async;

// Keeps video initialised for the process, so the libraries SDL loads with it are not
// unloaded between windows (sanitizer builds would report their caches as leaks).
[[maybe_unused]] const bool keepVideoLoaded = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;

using talvora::ui::testing::runUntil;

TEST(TalvoraThemeWindow, TheSystemAppearanceFlipsTheSchemeOnTheNextFrame) {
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
      Spacer(Modifier().fillMaxSize().background(background).drawBehind([&painted, background](DrawScope&) {
        painted.push_back(background);
      }));
    });
  });
  ASSERT_TRUE(runUntil(loop, [&] { return host->framesDrawn() >= 1 && !host->composition().needsFrame(); }));
  ASSERT_FALSE(painted.empty());
  EXPECT_EQ(painted.back(), tokens::TalvoraLightColorScheme().background);

  for (bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "to dark" : "to light");
    const std::size_t before = painted.size();
    const std::uint64_t frames = host->framesDrawn();
    host->setDarkAppearance(dark);
    ASSERT_TRUE(runUntil(loop, [&] { return host->framesDrawn() > frames && painted.size() > before; }));
    const ColorScheme& scheme = dark ? tokens::TalvoraDarkColorScheme() : tokens::TalvoraLightColorScheme();
    EXPECT_EQ(painted[before], scheme.background);

    const std::string path = (std::filesystem::temp_directory_path() / "talvora_theme_window.png").string();
    ASSERT_TRUE(host->saveScreenshot(path));
    EXPECT_EQ(ImageBitmap::loadPng(path).pixel(60, 60), scheme.background.argb);
    std::filesystem::remove(path);
  }
  unsetenv("TALVORA_DARK_APPEARANCE");
}

}  // namespace
