/*
 * Runs Loadable in a real SDL window on a real main loop, with the pointer driven through the X
 * test extension. The first load fails, and a click on Retry must start a second one that
 * succeeds. Without a usable display or window the test is skipped.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <stdexcept>

#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "mobile/shared-ios/widgets/ios_shared_ui.hpp"
#include "platform/async/main_loop.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/window/window_host.hpp"
#include "tests/platform/ui/keep_video_loaded.hpp"
#include "tests/platform/ui/window_test_support.hpp"
#include "tests/platform/ui/x11_input.hpp"

namespace talvora::shared::ios {
namespace {

using ui::testing::centreOf;
using ui::testing::newestWindow;
using ui::testing::runUntil;

TEST(LoadableWindow, AClickOnRetryLoadsAgain) {
  ui::testing::XInput x;
  async::MainLoop loop;
  // Declared after the loop so that it is destroyed first, also when an ASSERT returns early,
  // because it works on the loop's executor.
  std::unique_ptr<ui::WindowHost> host;
  if (!x.ok()) GTEST_SKIP() << "no X display with the test extension";
  if (auto why = ui::testing::openHost(host, loop.executor(), {.title = "Talvora loader", .density = 2}))
    GTEST_SKIP() << *why;
  ui::setResourceRoot(resources::bundleDirectory());
  int calls = 0;
  host->setContent([&] {
    ui::CompositionLocalProvider({ui::LocalLocale.provides(ui::Locale{"en"})}, [&] {
      // The key stays 0, so the second load cannot come from a key change.
      Loadable(
          0,
          [&calls]() -> async::Task<std::string> {
            if (++calls == 1) throw std::runtime_error("Offline");
            co_return std::string("Loaded");
          },
          [](const std::string& value, const std::function<void()>&) { ui::Text(value); });
    });
  });
  // A negative x means the text is not on screen yet.
  auto at = [&](const std::string& text) { return centreOf(host->composition().rootNode(), text); };
  ASSERT_TRUE(runUntil(loop, [&] { return at("Offline").x >= 0; }));

  SDL_Window* window = newestWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(ui::testing::Pointer(x, loop, *host, window).click("Retry"));
  EXPECT_TRUE(runUntil(loop, [&] { return at("Loaded").x >= 0; }));
  EXPECT_EQ(calls, 2);
  // The window goes before the resource root is cleared, so nothing is composed without its
  // resources.
  host.reset();
  ui::setResourceRoot({});
}

}  // namespace
}  // namespace talvora::shared::ios
