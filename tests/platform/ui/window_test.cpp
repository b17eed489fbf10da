#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/async/main_loop.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/window/window_host.hpp"

namespace talvora::ui {
namespace {

// SDL loads D-Bus (for input methods) and the X extension libraries when video starts and
// unloads them when the last user quits; what they cached would then show in sanitizer
// builds as leaks of an unknown module. The test keeps video initialised for the process.
[[maybe_unused]] const bool keepVideoLoaded = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;

void Sample(MutableState<int> taps) {
  const bool dark = isSystemInDarkTheme();
  MaterialTheme(dark ? ColorScheme::baselineDark() : ColorScheme::baselineLight(), Typography::baseline(), Shapes{}, [&] {
    Surface({.modifier = Modifier().fillMaxSize()}, [&] {
      Column({.modifier = Modifier().fillMaxSize().padding(24_dp), .verticalArrangement = Arrangement::spacedBy(12_dp)}, [&] {
        Text("Talvora", {.style = theme::typography().headlineMedium});
        Text("Taps: " + std::to_string(taps.value()));
        Button([taps]() mutable { taps.update([](int n) { return n + 1; }); }, [] { Text("Tap"); });
        LinearProgressIndicator(0.6f, {.modifier = Modifier().fillMaxWidth()});
        CircularProgressIndicator();
      });
    });
  });
}

// Runs the loop until pred holds (or a generous deadline passes, for a broken display).
template <class Pred>
bool runUntil(async::MainLoop& loop, Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred() && std::chrono::steady_clock::now() < deadline) loop.context().run_for(std::chrono::milliseconds(10));
  return pred();
}

Offset centreOf(LayoutNode& root, const std::string& text) {
  std::vector<SemanticsNode> stack{buildSemanticsTree(root)};
  while (!stack.empty()) {
    SemanticsNode n = std::move(stack.back());
    stack.pop_back();
    for (const auto& t : n.config.text)
      if (t == text) return {(n.bounds.left + n.bounds.right) / 2, (n.bounds.top + n.bounds.bottom) / 2};
    for (auto& c : n.children) stack.push_back(std::move(c));
  }
  return {-1, -1};
}

void pushButton(Uint32 type, Offset p) {
  SDL_Event e{};
  e.type = type;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = static_cast<Sint32>(p.x);
  e.button.y = static_cast<Sint32>(p.y);
  SDL_PushEvent(&e);
}

TEST(WindowHost, ASampleCompositionRunsInARealWindow) {
  async::MainLoop loop;
  std::unique_ptr<WindowHost> host;
  try {
    host = std::make_unique<WindowHost>(loop.executor(), WindowHostOptions{.title = "Talvora sample", .density = 2});
  } catch (const std::runtime_error& e) {
    GTEST_SKIP() << e.what();
  }
  auto taps = mutableStateOf(0);
  std::vector<std::string> urls;
  host->deliverUrl("talvora://app/library");  // before a handler: kept for it
  host->setContent([&] { Sample(taps); });
  ASSERT_TRUE(runUntil(loop, [&] { return host->framesDrawn() >= 2; }));
  host->setOpenUrlHandler([&urls](const std::string& u) { urls.push_back(u); });
  EXPECT_EQ(urls, std::vector<std::string>{"talvora://app/library"});

  const Offset tap = centreOf(host->composition().rootNode(), "Tap");
  ASSERT_GE(tap.x, 0);
  pushButton(SDL_MOUSEBUTTONDOWN, tap);
  pushButton(SDL_MOUSEBUTTONUP, tap);
  host->pumpEvents();
  EXPECT_EQ(taps.peek(), 1);
  ASSERT_TRUE(runUntil(loop, [&] { return centreOf(host->composition().rootNode(), "Taps: 1").x >= 0; }));

  std::vector<bool> darkSeen;
  auto sub = host->darkAppearance().subscribe(loop.executor(), [&darkSeen](const bool& d) { darkSeen.push_back(d); });
  host->setDarkAppearance(!host->darkAppearance().value());
  ASSERT_TRUE(runUntil(loop, [&] { return !darkSeen.empty(); }));

  const char* dir = std::getenv("TALVORA_UI_SNAPSHOT_DIR");
  const std::string folder = dir && *dir ? dir : std::filesystem::temp_directory_path().string();
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/window_sample.png";
  ASSERT_TRUE(host->saveScreenshot(path));
  const ImageBitmap png = ImageBitmap::loadPng(path);
  EXPECT_EQ(png.width(), 780);
  EXPECT_EQ(png.height(), 1688);
}

TEST(WindowHost, TheDarkAppearanceCanBeForcedForTests) {
  setenv("TALVORA_DARK_APPEARANCE", "1", 1);
  EXPECT_TRUE(systemDarkAppearance());
  setenv("TALVORA_DARK_APPEARANCE", "0", 1);
  EXPECT_FALSE(systemDarkAppearance());
  unsetenv("TALVORA_DARK_APPEARANCE");
}

}  // namespace
}  // namespace talvora::ui
