#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/async/main_loop.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/window/window_host.hpp"
#include "tests/platform/ui/x11_typing.hpp"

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

// The host's window: the newest SDL knows of.
SDL_Window* newestWindow() {
  SDL_Window* found = nullptr;
  for (Uint32 id = 1; id < 256; ++id)
    if (SDL_Window* w = SDL_GetWindowFromID(id)) found = w;
  return found;
}

Rect boundsOfTag(LayoutNode& root, const std::string& tag) {
  std::vector<SemanticsNode> stack{buildSemanticsTree(root)};
  while (!stack.empty()) {
    SemanticsNode n = std::move(stack.back());
    stack.pop_back();
    if (n.config.testTag == tag) return n.bounds;
    for (auto& c : n.children) stack.push_back(std::move(c));
  }
  return {};
}

TEST(WindowHost, TextTypedAtFullSpeedThroughTheKeyboardArrivesWhole) {
  async::MainLoop loop;
  std::unique_ptr<WindowHost> host;
  try {
    host = std::make_unique<WindowHost>(loop.executor(), WindowHostOptions{.title = "Talvora typing", .density = 1});
  } catch (const std::runtime_error& e) {
    GTEST_SKIP() << e.what();
  }
  testing::XTyping keyboard;
  if (!keyboard.ok()) GTEST_SKIP() << "no X test extension";
  auto text = mutableStateOf(std::string());
  host->setContent([&] {
    MaterialTheme(ColorScheme::baselineLight(), Typography::baseline(), Shapes{}, [&] {
      Surface({.modifier = Modifier().fillMaxSize()}, [&] {
        Column({.modifier = Modifier().padding(16_dp)}, [&] {
          OutlinedTextField(text.value(), [text](const std::string& v) mutable { text.setValue(v); },
                            {.modifier = Modifier().fillMaxWidth().testTag("field"), .label = "Story"});
        });
      });
    });
  });
  // Until i15a's pump fix is certain to be in place, the loop here also drains SDL's queue.
  auto until = [&](auto pred) {
    return runUntil(loop, [&] {
      host->pumpEvents();
      return pred();
    });
  };
  ASSERT_TRUE(until([&] { return host->framesDrawn() >= 1; }));
  SDL_Window* window = newestWindow();
  ASSERT_NE(window, nullptr);
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(window, &wx, &wy);
  const Rect field = boundsOfTag(host->composition().rootNode(), "field");
  keyboard.focus(window);
  keyboard.moveTo(wx + static_cast<int>((field.left + field.right) / 2), wy + static_cast<int>((field.top + field.bottom) / 2));
  // A click right after the window gains focus would be taken as the focusing click.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  until([&] { return std::chrono::steady_clock::now() > settle; });
  keyboard.click();
  ASSERT_TRUE(until([&] { return host->composition().input().hasTextInputFocus(); }));

  // Latin with accents, Arabic, Cyrillic, CJK and an emoji, with no pause between keys.
  std::string typed;
  for (int i = 0; i < 4; ++i)
    typed += "Once upon a time Zo\u00EB met \u0633\u0644\u0627\u0645 and \u041F\u0440\u0438\u0432\u0435\u0442, "
             "\u4F60\u597D \U0001F642 #" + std::to_string(i) + ". ";
  std::size_t sent = 0;
  while (sent < typed.size()) {
    const std::size_t n = keyboard.type(typed.substr(sent));
    ASSERT_GT(n, 0u);
    sent += n;
    const std::string want = typed.substr(0, sent);
    ASSERT_TRUE(until([&] { return text.peek().size() >= want.size(); })) << text.peek();
  }
  keyboard.restoreKeyboard();
  EXPECT_EQ(text.peek(), typed);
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
