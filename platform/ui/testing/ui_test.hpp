#pragma once
// Headless harness: composes UI at a chosen size and density on virtual time, finds nodes
// through the semantics tree, drives them with pointer and text input and saves frames.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/ui/draw/damage.hpp"
#include "platform/ui/draw/image_bitmap.hpp"
#include "platform/ui/input/pointer.hpp"
#include "platform/ui/layout/environment.hpp"
#include "platform/ui/runtime/composition.hpp"
#include "platform/ui/semantics/semantics_tree.hpp"

namespace talvora::ui::testing {

class AssertionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct UiTestOptions {
  Dp width{390};
  Dp height{844};
  float density = 3;
  float fontScale = 1;
  LayoutDirection layoutDirection = LayoutDirection::Ltr;
  bool darkTheme = false;
  WindowInsets insets;
  std::int64_t frameIntervalMs = 16;
};

class UiTest;

// A lazy reference to the one node a matcher selects; resolved afresh on every use.
class NodeHandle {
 public:
  using Matcher = std::function<bool(const SemanticsNode&)>;
  NodeHandle(UiTest& test, Matcher matcher, std::string description, bool merged);

  bool exists() const;
  SemanticsNode node() const;  // throws AssertionError unless exactly one node matches
  const SemanticsConfiguration config() const { return node().config; }
  Rect boundsDp() const;
  bool isEnabled() const { return !config().disabled; }
  std::vector<std::string> text() const { return config().text; }

  NodeHandle& assertExists();
  NodeHandle& assertDoesNotExist();
  NodeHandle& assertIsEnabled();
  NodeHandle& assertIsNotEnabled();
  NodeHandle& assertIsSelected();
  NodeHandle& assertIsNotSelected();
  NodeHandle& assertTextEquals(std::vector<std::string> expected);
  NodeHandle& assertTextContains(std::string_view part);
  NodeHandle& assertContentDescriptionEquals(std::string expected);
  NodeHandle& assertBoundsDp(Rect expected, float tolerance = 0.5f);

  // Input through the real pointer path: press and release at the node's centre.
  NodeHandle& performClick();
  // Focuses the node's text input and types (commits) text.
  NodeHandle& performTextInput(const std::string& text);
  NodeHandle& performKey(const struct KeyEvent& key);
  NodeHandle& performScrollBy(Offset deltaDp);  // wheel over the node
  NodeHandle& swipeUp();
  NodeHandle& swipeDown();
  NodeHandle& swipeLeft();
  NodeHandle& swipeRight();

 private:
  std::vector<SemanticsNode> matches() const;
  [[noreturn]] void fail(const std::string& what) const;
  UiTest* test_;
  Matcher matcher_;
  std::string description_;
  bool merged_;
};

class UiTest {
 public:
  explicit UiTest(UiTestOptions options = {});
  ~UiTest();
  UiTest(const UiTest&) = delete;
  UiTest& operator=(const UiTest&) = delete;

  void setContent(std::function<void()> content);
  Composition& composition() { return *composition_; }
  async::testing::VirtualTimeLoop& loop() { return loop_; }
  async::Executor executor() { return loop_.executor(); }
  const UiTestOptions& options() const { return options_; }

  // Runs ready tasks and recomposes until nothing is pending (time does not move).
  void waitForIdle();
  // Waits for the pictures being scaled on workers to come back (render does).
  void settleImages();
  // Moves virtual time, producing a frame every frame interval while one is wanted.
  void advanceTimeBy(std::int64_t ms);
  std::int64_t now() const { return loop_.now(); }

  void setEnvironment(Environment env);
  void setDarkTheme(bool dark);
  void setInsets(WindowInsets insets);
  void resize(Dp width, Dp height);

  NodeHandle onNode(NodeHandle::Matcher matcher, std::string description, bool merged = true);
  NodeHandle onNodeWithText(std::string text, bool substring = false, bool merged = true);
  NodeHandle onNodeWithContentDescription(std::string d, bool substring = false, bool merged = true);
  NodeHandle onNodeWithTag(std::string tag, bool merged = true);
  NodeHandle onNodeWithRole(Role role, bool merged = true);
  std::vector<SemanticsNode> allNodes(const NodeHandle::Matcher& matcher, bool merged = true);

  SemanticsNode semanticsRoot(bool merged = true);
  std::string semanticsTree(bool merged = true, bool withBounds = true);

  // Raw pointer input in dp.
  void press(Offset dp);
  void moveTo(Offset dp);
  void release(Offset dp);
  void click(Offset dp);
  // With a duration, virtual time moves between the steps (so the swipe has a speed).
  void swipe(Offset fromDp, Offset toDp, int steps = 10, std::int64_t durationMs = 0);
  void wheel(Offset atDp, Offset deltaDp);
  // The pointer moves there with no button held; pointerIcon() is the shape it takes.
  void hover(Offset dp);
  PointerIcon pointerIcon();

  // Draws the current frame.
  ImageBitmap render();
  // Draws the current frame onto a surface kept from the last call, repainting only what
  // changed since; repainted (when given) gets the region repainted, in pixels.
  ImageBitmap renderDamaged(DamageRegion* repainted = nullptr);
  // How many of the paintings recorded for the last renderDamaged its repaint left out,
  // hidden by later opaque ones.
  std::size_t hiddenInLastRepaint() const;
  // How many nodes the last renderDamaged drew to record its frame (the others put back what
  // they recorded before).
  std::size_t drawnToRecordInLastFrame() const;
  // Writes the frame as PNG under dir (created when missing); returns the path.
  std::string saveSnapshot(const std::string& name, const std::string& dir = "");

  // Failures the composition contained (effects, tasks, callbacks).
  const std::vector<std::exception_ptr>& failures() const { return failures_; }
  std::string failureMessages() const;

 private:
  Size windowPx() const;
  Offset toPx(Offset dp) const;
  UiTestOptions options_;
  async::testing::VirtualTimeLoop loop_;
  std::unique_ptr<Composition> composition_;
  std::vector<std::exception_ptr> failures_;
  struct Retained;
  std::unique_ptr<Retained> retained_;
};

// Empty when the two pictures are the same bytes; else where they first differ.
std::string pixelDifference(const ImageBitmap& a, const ImageBitmap& b);

}  // namespace talvora::ui::testing
