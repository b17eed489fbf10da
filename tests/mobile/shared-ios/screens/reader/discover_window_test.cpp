// The discover tab in a real window over the real composition root against the devserver:
// the feed loads and draws, a person types a search and presses the button, a screenshot
// is kept, and a click on a card hands its story over.

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <filesystem>

#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "mobile/shared-ios/screens/reader/ios_reader_discovery_feature.hpp"
#include "platform/async/main_loop.hpp"
#include "platform/ui/window/window_host.hpp"
#include "tests/mobile/shared-ios/app/app_graph_fixture.hpp"
#include "tests/mobile/shared-ios/app/light_english_surface.hpp"
#include "tests/platform/ui/keep_video_loaded.hpp"
#include "tests/platform/ui/window_test_support.hpp"
#include "tests/platform/ui/x11_input.hpp"

namespace talvora::shared::ios {
namespace {

using ui::testing::centreOf;
using ui::testing::newestWindow;
using ui::testing::runUntil;
using ui::testing::XInput;

// Drives the discover screen with real pointer and key events and real HTTP. A signed-in graph
// supplies the session, the window draws on the same main loop, and the checks read the semantics
// tree, the requests the server captured and the story the card's callback stored. Each action is
// followed by pumping the loop until its effect shows, and the window needs keyboard focus before
// keys are sent. The window is closed before the graph is released, because its content uses the
// graph's session.
TEST(DiscoverWindow, TheFeedThenATypedSearchAndAClickOnACard) {
  XInput x;
  if (!x.canType()) GTEST_SKIP() << "no X display with the test extension and spare key codes";
  testing::AppGraphFixture fixture;
  platform::async::MainLoop loop;
  auto graph = fixture.signedInOn(loop, "com.talvora.reader", "Reader", "reader@x.test");
  ASSERT_NE(graph, nullptr);

  std::unique_ptr<ui::WindowHost> window;
  if (auto why = ui::testing::openHost(window, loop.executor(), {.title = "Talvora discover", .density = 1}))
    GTEST_SKIP() << *why;
  ui::setResourceRoot(resources::bundleDirectory());
  std::vector<UiStory> chosen;
  window->setContent([&] {
    testing::LightEnglishSurface(
        [&] { DiscoverScreen(graph->session(), [&chosen](const UiStory& s) { chosen.push_back(s); }); });
  });
  auto& root = window->composition().rootNode();
  auto at = [&](const std::string& text) { return centreOf(root, text); };
  // True once no frame is pending, so a screenshot taken afterwards does not catch a half-updated
  // screen.
  auto settled = [&] { return !window->composition().needsFrame(); };
  // What the search field holds.
  auto fieldText = [&] {
    // Walks the tree with an explicit stack and returns the first editable text. The fallback
    // string equals no part of the typed text, so a wait on it simply goes on.
    std::vector<ui::SemanticsNode> stack{ui::buildSemanticsTree(root)};
    while (!stack.empty()) {
      ui::SemanticsNode n = std::move(stack.back());
      stack.pop_back();
      if (n.config.editableText) return *n.config.editableText;
      for (auto& c : n.children) stack.push_back(std::move(c));
    }
    return std::string("<no field>");
  };
  // A text that is not on screen has a negative x, which serves here as the test for presence.
  ASSERT_TRUE(runUntil(loop, [&] { return at("Salt and Iron").x >= 0 && settled(); }));
  EXPECT_EQ(fixture.server.capturedCount("GET", "/api/v1/discovery/feed"), 1u);
  auto screenshot = [&](const char* name) {
    const std::filesystem::path shot = ui::testing::snapshotDir() / name;
    ASSERT_TRUE(window->saveScreenshot(shot.string()));
    EXPECT_GT(std::filesystem::file_size(shot), 10000u);
  };
  screenshot("reader_discover_feed_window.png");

  SDL_Window* sdl = newestWindow();
  ASSERT_NE(sdl, nullptr);
  ui::testing::Pointer pointer(x, loop, *window, sdl);

  // Into the field, as a person types.
  x.focus(sdl);
  // Gives the focus change 100 ms of real time; the condition looks at the clock alone, so the
  // wait's result is not needed.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  runUntil(loop, [&] { return std::chrono::steady_clock::now() > settle; });
  ASSERT_TRUE(pointer.clickInto("Search stories"));
  // The outer spaces stay in the field but must be missing from the request, which carries
  // q=orchard.
  const std::string typed = " orchard ";
  std::size_t sent = 0;
  while (sent < typed.size()) {
    // One call may send only part of the text. If it takes 4 of the 9 characters, " orc", the next
    // round sends "hard ".
    const std::size_t n = x.type(typed.substr(sent));
    // With no progress the loop would never end, so a zero stops the test.
    ASSERT_GT(n, 0u);
    sent += n;
    // Waits until the field holds everything sent so far before sending more.
    ASSERT_TRUE(runUntil(loop, [&] { return fieldText() == typed.substr(0, sent); })) << fieldText();
  }
  x.restoreKeyboard();
  EXPECT_EQ(fixture.server.capturedCount("GET", "/api/v1/discovery/search"), 0u);  // typing fetched nothing
  ASSERT_TRUE(pointer.click("Search"));
  ASSERT_TRUE(
      runUntil(loop, [&] { return at("Search results").x >= 0 && at("The Glass Orchard").x >= 0 && settled(); }));
  // The feed's card has to be gone, which shows that the results replaced the list and were not
  // added to it.
  EXPECT_LT(at("Salt and Iron").x, 0);
  EXPECT_EQ(fixture.server.captured().back().target, "/api/v1/discovery/search?q=orchard&limit=20&skip=0");

  screenshot("reader_discover_search_window.png");

  ASSERT_TRUE(pointer.click("The Glass Orchard"));
  ASSERT_TRUE(runUntil(loop, [&] { return !chosen.empty(); }));
  EXPECT_EQ(chosen[0].id, "glass-orchard");
  EXPECT_EQ(chosen[0].creatorName, "Ilse Marrow");
  window.reset();
  graph.reset();
  ui::setResourceRoot({});
}

}  // namespace
}  // namespace talvora::shared::ios
