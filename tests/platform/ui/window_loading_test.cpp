// The window host loads the display library only when a window opens. This binary links
// the host and nothing that calls SDL itself, as an app or a headless tool does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/async/main_loop.hpp"
#include "platform/base/shared_library.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/window/window_host.hpp"

namespace talvora::ui {
namespace {

bool sdlLoaded() { return platform::base::SharedLibrary::isLoaded("libSDL2-2.0.so.0"); }

TEST(WindowLoading, AProcessThatOpensNoWindowNeverLoadsTheDisplayLibrary) { EXPECT_FALSE(sdlLoaded()); }

TEST(WindowLoading, OpeningAWindowLoadsItAndDrawsAFrame) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ASSERT_FALSE(sdlLoaded());
  async::MainLoop loop;
  WindowHost host(loop.executor(), {.title = "Talvora loading", .density = 1});
  EXPECT_TRUE(sdlLoaded());
  host.setContent([] { Text("Loaded"); });
  host.requestFrame();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (host.framesDrawn() == 0 && std::chrono::steady_clock::now() < deadline)
    loop.context().run_for(std::chrono::milliseconds(10));
  EXPECT_GE(host.framesDrawn(), 1u);
  // The desktop's screen saver and idle lock stay as the person set them.
  int (*screenSaverEnabled)() = nullptr;  // SDL_bool, an int-sized enum; SDL's headers stay out
  platform::base::SharedLibrary::open("libSDL2-2.0.so.0").bind(screenSaverEnabled, "SDL_IsScreenSaverEnabled");
  EXPECT_TRUE(screenSaverEnabled());
}

}  // namespace
}  // namespace talvora::ui
