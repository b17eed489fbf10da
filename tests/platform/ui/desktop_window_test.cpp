// What the desktop's own toolkits do, in a real window under a person's mouse and keys: the
// scale the desktop asks for, a slider laid out right to left, a field that keeps its caret
// in view.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/async/main_loop.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/window/window_host.hpp"
#include "tests/platform/host/scoped_environment.hpp"
#include "tests/platform/ui/keep_video_loaded.hpp"
#include "tests/platform/ui/window_test_support.hpp"
#include "tests/platform/ui/x11_input.hpp"

namespace talvora::ui {
namespace {

using testing::newestWindow;
using testing::runUntil;
using testing::XInput;

using talvora::testing::ScopedEnvironment;

void Themed(const std::function<void()>& content, LayoutDirection direction = LayoutDirection::Ltr) {
  CompositionLocalProvider({LocalLayoutDirection.provides(direction)}, [&] {
    MaterialTheme(ColorScheme::baselineLight(), Typography::baseline(), Shapes{},
                  [&] { Surface({.modifier = Modifier().fillMaxSize()}, content); });
  });
}

// A desktop at twice the scale says so in its X resources (Xft.dpi 192) or with GDK_SCALE;
// the window follows it unless the density is fixed, and GDK_DPI_SCALE scales its text.
TEST(DesktopWindow, TheWindowTakesTheDesktopsScaleUnlessTheDensityIsFixed) {
  XInput x;
  if (!x.ok()) GTEST_SKIP() << "no X display";
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> environment;
    std::optional<float> fixed;
    float density, fontScale;
  };
  const std::vector<Case> cases = {
      {"resources", {}, std::nullopt, 2, 1},
      {"whole scale", {{"GDK_SCALE", "3"}}, std::nullopt, 3, 1},
      {"whole scale of one", {{"GDK_SCALE", "1"}}, std::nullopt, 1, 1},
      {"text scale", {{"GDK_DPI_SCALE", "1.5"}}, std::nullopt, 2, 1.5f},
      {"variable", {{"TALVORA_UI_DENSITY", "1.5"}, {"GDK_SCALE", "3"}}, std::nullopt, 1.5f, 1},
      {"options", {}, 1.0f, 1, 1},
  };
  x.setResources("Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedEnvironment environment({"TALVORA_UI_DENSITY", "GDK_SCALE", "GDK_DPI_SCALE"}, c.environment);
    async::MainLoop loop;
    std::unique_ptr<WindowHost> host;
    if (auto why =
            testing::openHost(host, loop.executor(),
                              {.title = "Talvora scale", .width = Dp(200), .height = Dp(250), .density = c.fixed})) {
      x.clearResources();
      GTEST_SKIP() << *why;
    }
    host->setContent([] { Themed([] { Text("Scaled"); }); });
    ASSERT_TRUE(runUntil(loop, [&] { return host->framesDrawn() >= 1; }));
    EXPECT_EQ(host->density(), c.density);
    EXPECT_EQ(host->sizePx().width, 200 * c.density);
    EXPECT_EQ(host->sizePx().height, 250 * c.density);
    EXPECT_EQ(host->composition().environment().density.density, c.density);
    EXPECT_EQ(host->composition().environment().density.fontScale, c.fontScale);
  }
  x.clearResources();
  // Without the resources the display's own resolution decides again.
  async::MainLoop loop;
  std::unique_ptr<WindowHost> host;
  const ScopedEnvironment environment({"TALVORA_UI_DENSITY", "GDK_SCALE", "GDK_DPI_SCALE"}, {});
  ASSERT_FALSE(testing::openHost(host, loop.executor(), {.title = "Talvora scale", .width = Dp(200)}));
  EXPECT_LT(host->density(), 1.5f);
}

// Keys as a person presses them on the window, each read by the host before the next.
struct Keys {
  XInput& x;
  SDL_Window* window;
  WindowHost& host;
  [[nodiscard]] bool press(const std::string& key) {
    x.key(key, true);
    x.key(key, false);
    if (!XInput::waitQueued(window, {XInput::Kind::KeyDown, XInput::Kind::KeyUp})) return false;
    host.requestFrame();
    return true;
  }
};

// Right to left the slider's minimum is at the right: the thumb stands there, a press or a
// drag toward the left raises the value and the arrows follow the picture.
TEST(DesktopWindow, ASliderLaidOutRightToLeftIsMirroredUnderTheMouseAndTheKeys) {
  XInput x;
  if (!x.ok()) GTEST_SKIP() << "no X display with the test extension";
  async::MainLoop loop;
  std::unique_ptr<WindowHost> host;
  if (auto why = testing::openHost(host, loop.executor(),
                                   {.title = "Talvora slider", .width = Dp(360), .height = Dp(200), .density = 1}))
    GTEST_SKIP() << *why;
  auto value = mutableStateOf(0.25f);
  host->setContent([&] {
    Themed(
        [&] {
          Box(Modifier().fillMaxSize().padding(30_dp), [&] {
            Slider(value.value(), [value](float v) mutable { value.setValue(v); },
                   {.modifier = Modifier().width(300_dp).testTag("slider")});
          });
        },
        LayoutDirection::Rtl);
  });
  ASSERT_TRUE(runUntil(loop, [&] { return host->framesDrawn() >= 1; }));
  SDL_Window* window = newestWindow();
  ASSERT_NE(window, nullptr);
  x.focus(window);
  runUntil(
      loop, [] { return false; }, std::chrono::milliseconds(100));
  // The slider spans 30..330 px; its thumb's centre travels from 340 - 10 down to 30 + 10.
  const float y = 30 + 22;
  auto at = [](float v) { return 320 - 280 * v; };
  // The thumb at a quarter is drawn a quarter of the way from the right end.
  int w = 0, h = 0;
  ASSERT_TRUE(runUntil(loop, [&] { return !host->composition().needsFrame(); }));
  const std::vector<std::uint32_t> shown = x.shownPixels(window, w, h);
  ASSERT_EQ(w, 360);
  const std::uint32_t thumb = shown[static_cast<std::size_t>(y) * 360 + static_cast<std::size_t>(at(0.25f))];
  EXPECT_EQ(shown[static_cast<std::size_t>(y) * 360 + static_cast<std::size_t>(at(0.25f) + 40)], thumb);
  EXPECT_NE(shown[static_cast<std::size_t>(y) * 360 + static_cast<std::size_t>(at(0.25f) - 40)], thumb);

  testing::Pointer pointer(x, loop, *host, window);
  ASSERT_TRUE(pointer.clickAt({at(0.9f), y}));
  EXPECT_TRUE(runUntil(loop, [&] { return std::abs(value.peek() - 0.9f) < 0.01f; })) << value.peek();
  ASSERT_TRUE(pointer.drag({at(0.9f), y}, {at(0.3f), y}));
  EXPECT_TRUE(runUntil(loop, [&] { return std::abs(value.peek() - 0.3f) < 0.01f; })) << value.peek();
  Keys keys{x, window, *host};
  // The keys go where the display's focus is: on this window, once the host has heard so.
  x.focus(window);
  ASSERT_TRUE(runUntil(loop, [&] { return (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0; }));
  // Tab gives it the keyboard (its only focus stop), as the semantics say once it has.
  auto focused = [&] {
    std::vector<SemanticsNode> stack{buildSemanticsTree(host->composition().rootNode())};
    while (!stack.empty()) {
      SemanticsNode node = std::move(stack.back());
      stack.pop_back();
      if (node.config.testTag == "slider") return node.config.focused;
      for (auto& c : node.children) stack.push_back(std::move(c));
    }
    return false;
  };
  for (int i = 0; i < 3 && !focused(); ++i) {
    ASSERT_TRUE(keys.press("Tab"));
    runUntil(loop, focused, std::chrono::seconds(1));
  }
  ASSERT_TRUE(focused());
  ASSERT_TRUE(keys.press("Left"));
  EXPECT_TRUE(runUntil(loop, [&] { return std::abs(value.peek() - 0.35f) < 0.01f; })) << value.peek();
  ASSERT_TRUE(keys.press("Right"));
  ASSERT_TRUE(keys.press("Right"));
  EXPECT_TRUE(runUntil(loop, [&] { return std::abs(value.peek() - 0.25f) < 0.01f; })) << value.peek();
}

// A field of at most three lines holding more shows the caret's line: while typing past
// the last line, when the arrows go back up, and where a click lands.
TEST(DesktopWindow, AFieldWithALineLimitScrollsToKeepTheCaretInView) {
  XInput x;
  if (!x.canType()) GTEST_SKIP() << "no X display with the test extension";
  async::MainLoop loop;
  std::unique_ptr<WindowHost> host;
  if (auto why = testing::openHost(host, loop.executor(),
                                   {.title = "Talvora lines", .width = Dp(360), .height = Dp(300), .density = 1}))
    GTEST_SKIP() << *why;
  auto value = mutableStateOf(TextFieldValue{});
  host->setContent([&] {
    Themed([&] {
      Column({.modifier = Modifier().padding(16_dp)}, [&] {
        OutlinedTextField(value.value(), [value](const TextFieldValue& v) mutable { value.setValue(v); },
                          {.modifier = Modifier().fillMaxWidth().testTag("field"), .label = "Notes", .maxLines = 3});
      });
    });
  });
  ASSERT_TRUE(runUntil(loop, [&] { return host->framesDrawn() >= 1; }));
  SDL_Window* window = newestWindow();
  ASSERT_NE(window, nullptr);
  x.focus(window);
  testing::Pointer pointer(x, loop, *host, window);
  ASSERT_TRUE(pointer.clickInto("Notes"));
  Keys keys{x, window, *host};
  const std::vector<std::string> lines = {"one", "two", "three", "four", "five"};
  std::string typed;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      ASSERT_TRUE(keys.press("Return"));
      typed += "\n";
      ASSERT_TRUE(runUntil(loop, [&] { return value.peek().text == typed; })) << value.peek().text;
    }
    ASSERT_EQ(x.type(lines[i]), lines[i].size());
    typed += lines[i];
    ASSERT_TRUE(runUntil(loop, [&] { return value.peek().text == typed; })) << value.peek().text;
  }
  x.restoreKeyboard();
  const std::string all = typed;
  ASSERT_TRUE(runUntil(loop, [&] { return !host->composition().needsFrame(); }));

  // The line a click lands on, by the caret it places there.
  // The lines' box: the node that edits the text, without the outline around it.
  Rect field{};
  std::vector<SemanticsNode> stack{buildSemanticsTree(host->composition().rootNode(), false)};
  while (!stack.empty()) {
    SemanticsNode n = std::move(stack.back());
    stack.pop_back();
    if (n.config.editableText == all && (field.height() == 0 || n.bounds.height() < field.height())) field = n.bounds;
    for (auto& c : n.children) stack.push_back(std::move(c));
  }
  ASSERT_GT(field.height(), 0);
  auto lineOf = [&](int caret) {
    const std::size_t at = static_cast<std::size_t>(caret);
    const std::size_t start = at == 0 ? 0 : all.rfind('\n', at - 1);
    const std::size_t from = at == 0 || start == std::string::npos ? 0 : start + 1;
    return all.substr(from, all.find('\n', from) - from);
  };
  // Each click is two lines from the one before, beyond the slop of a double click; the frame
  // after it reads it, and the caret it placed is drawn once nothing is pending.
  auto lineAt = [&](float y) -> std::string {
    const int before = value.peek().selection.end;
    if (!pointer.clickAt({field.left + 40, y})) return "no click";
    // The click reaches the window a moment after it is sent: the caret it moves is awaited
    // (for a while: a click can land where the caret already is).
    (void)runUntil(
        loop, [&] { return value.peek().selection.end != before; }, std::chrono::seconds(2));
    // Counted once the click is queued: a frame drawn before then (the caret's blink) has
    // not read it.
    const std::uint64_t frames = host->framesDrawn();
    if (!runUntil(loop, [&] { return host->framesDrawn() > frames && !host->composition().needsFrame(); }))
      return "no frame";
    return lineOf(value.peek().selection.end);
  };
  // Typed to the end: the last three lines show.
  const float line = field.height() / 3;
  EXPECT_EQ(lineAt(field.top + line / 2), "three");
  EXPECT_EQ(lineAt(field.bottom - line / 2), "five");
  // Up from the top line shown scrolls one line back each time.
  ASSERT_TRUE(keys.press("Up"));
  ASSERT_TRUE(keys.press("Up"));
  ASSERT_TRUE(keys.press("Up"));
  ASSERT_TRUE(runUntil(loop, [&] { return lineOf(value.peek().selection.end) == "two"; }))
      << value.peek().selection.end;
  ASSERT_TRUE(runUntil(loop, [&] { return !host->composition().needsFrame(); }));
  EXPECT_EQ(lineAt(field.top + line / 2), "two");
  EXPECT_EQ(lineAt(field.bottom - line / 2), "four");
}

}  // namespace
}  // namespace talvora::ui
