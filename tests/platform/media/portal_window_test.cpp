// The screenshot row in a real window under a person's mouse (a virtual X server in CI),
// opening the chooser of a stand-in portal on the test's session bus above that window.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <fstream>
#include <optional>

#include "platform/async/main_loop.hpp"
#include "platform/media/portal_image_picker.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/window/window_host.hpp"
#include "tests/platform/image/image_fixtures.hpp"
#include "tests/platform/media/stand_in_portal.hpp"
#include "tests/platform/ui/keep_video_loaded.hpp"
#include "tests/platform/ui/window_test_support.hpp"
#include "tests/platform/ui/x11_input.hpp"

// Last: the X11 headers it brings define macros (None) that clash with the names above.
#include <SDL_syswm.h>

namespace talvora::platform::media {
namespace {

TEST(PortalPickerWindow, TheChooserIsShownAboveTheWindowItWasOpenedFrom) {
  ui::testing::XInput x;
  if (!x.ok()) GTEST_SKIP() << "no X display with the test extension";
  // A session bus of the test's own: its stand-in has the portal's name to itself while
  // the other portal tests run.
  struct PrivateBus {
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    PrivateBus() { g_test_dbus_up(bus); }
    ~PrivateBus() {
      g_test_dbus_stop(bus);
      g_object_unref(bus);
    }
  } privateBus;
  async::MainLoop loop;
  std::unique_ptr<ui::WindowHost> host;
  if (auto why = ui::testing::openHost(host, loop.executor(), {.title = "Talvora picker", .density = 1}))
    GTEST_SKIP() << *why;
  SDL_Window* window = ui::testing::newestWindow();
  ASSERT_NE(window, nullptr);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
  ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
  char expected[32];
  std::snprintf(expected, sizeof expected, "x11:%lx", static_cast<unsigned long>(info.info.x11.window));
  EXPECT_EQ(host->foreignHandle(), expected);

  const std::string path = ::testing::TempDir() + "/talvora-window-pick.png";
  std::ofstream(path, std::ios::binary) << image::testing::encodePng(image::testing::sampleImage());
  testing::StandInPortal portal({.response = 0, .uri = "file://" + path});
  ASSERT_TRUE(portal.ready());

  const ImagePickerFactory pickers = portalImagePickers(loop.executor(), {.parentWindow = host->foreignHandle()});
  ui::MutableState<std::optional<PickedScreenshot>> current = ui::mutableStateOf(std::optional<PickedScreenshot>());
  host->setContent([&] {
    ui::CompositionLocalProvider({LocalImagePickerFactory.provides(pickers)}, [&] {
      ScreenshotPickerRow(current.value(), {"Choose", "Change", "Remove", "Attached", "Failed"},
                          [&](std::optional<PickedScreenshot> s) { current.setValue(std::move(s)); });
    });
  });
  auto shows = [&](const std::string& text) { return ui::testing::nodeShowing(host->composition().rootNode(), text); };
  ASSERT_TRUE(ui::testing::runUntil(loop, [&] { return shows("Choose") && !host->composition().needsFrame(); }));
  x.focus(window);
  // A click right after the window gains focus would be taken as the focusing click.
  ui::testing::runFor(loop, std::chrono::milliseconds(150));
  ui::testing::Pointer pointer(x, loop, *host, window);
  ASSERT_TRUE(pointer.click("Choose"));
  ASSERT_TRUE(ui::testing::runUntil(loop, [&] { return shows("Attached \u00B7 screenshot.jpg").has_value(); }));
  EXPECT_EQ(portal.calls(), 1);
  EXPECT_EQ(portal.parentWindow(), expected);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace talvora::platform::media
