/*
 * Finds semantics nodes for tests, checks them and sends input to them. A handle stores a matcher
 * and a pointer to its UiTest but no node, so matches() searches a newly built tree each time, and
 * the UiTest must outlive the handle. node() insists on exactly one match, and fail() throws with
 * the printed tree in its message. Clicks, swipes and scrolling turn the node's bounds into points
 * in dp and go through UiTest, while text and keys go to the composition's input router.
 */
#include <cmath>
#include <sstream>

#include "platform/ui/input/input_router.hpp"
#include "platform/ui/input/pointer.hpp"
#include "platform/ui/layout/layout_node.hpp"
#include "platform/ui/testing/ui_test.hpp"

namespace talvora::ui::testing {

namespace {
std::string join(const std::vector<std::string>& v) {
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", \"" : "\"") + v[i] + "\"";
  return "[" + s + "]";
}
}  // namespace

NodeHandle::NodeHandle(UiTest& test, Matcher matcher, std::string description, bool merged)
    : test_(&test), matcher_(std::move(matcher)), description_(std::move(description)), merged_(merged) {}

std::vector<SemanticsNode> NodeHandle::matches() const { return test_->allNodes(matcher_, merged_); }

// Throws on every path, which callers rely on: assertTextContains ends with this call and has no
// return after it.
void NodeHandle::fail(const std::string& what) const {
  throw AssertionError("node with " + description_ + ": " + what + "\nsemantics tree:\n" +
                       test_->semanticsTree(merged_));
}

bool NodeHandle::exists() const { return !matches().empty(); }

SemanticsNode NodeHandle::node() const {
  auto m = matches();
  if (m.empty()) fail("no such node");
  // Several matches are an error too, so that a vague matcher does not quietly act on whichever
  // node comes first.
  if (m.size() > 1) fail("expected one node, found " + std::to_string(m.size()));
  return m.front();
}

Rect NodeHandle::boundsDp() const {
  const Rect b = node().bounds;
  const float d = test_->options().density;
  return {b.left / d, b.top / d, b.right / d, b.bottom / d};
}

NodeHandle& NodeHandle::assertExists() {
  node();
  return *this;
}
NodeHandle& NodeHandle::assertDoesNotExist() {
  // Asks exists() and not node(), which would itself fail when nothing matches.
  if (exists()) fail("expected no node");
  return *this;
}
NodeHandle& NodeHandle::assertIsEnabled() {
  if (config().disabled) fail("expected enabled");
  return *this;
}
NodeHandle& NodeHandle::assertIsNotEnabled() {
  if (!config().disabled) fail("expected disabled");
  return *this;
}
NodeHandle& NodeHandle::assertIsSelected() {
  // selected may be unset, which is not equal to true: a node that says nothing about selection
  // fails here and passes assertIsNotSelected.
  if (config().selected != true) fail("expected selected");
  return *this;
}
NodeHandle& NodeHandle::assertIsNotSelected() {
  if (config().selected == true) fail("expected not selected");
  return *this;
}
NodeHandle& NodeHandle::assertTextEquals(std::vector<std::string> expected) {
  auto t = text();
  if (t != expected) fail("text is " + join(t) + ", expected " + join(expected));
  return *this;
}
// The part must lie within one entry, as entries are not joined: {"Hello", "world"} does not
// contain "lo wo".
NodeHandle& NodeHandle::assertTextContains(std::string_view part) {
  for (const auto& t : text())
    if (t.find(part) != std::string::npos) return *this;
  fail("text " + join(text()) + " lacks \"" + std::string(part) + "\"");
}
NodeHandle& NodeHandle::assertContentDescriptionEquals(std::string expected) {
  auto d = config().contentDescription;
  if (d != std::vector<std::string>{expected}) fail("description is " + join(d) + ", expected \"" + expected + "\"");
  return *this;
}
NodeHandle& NodeHandle::assertBoundsDp(Rect e, float tol) {
  const Rect b = boundsDp();
  // The tolerance is inclusive and applies to each edge by itself. A NaN edge compares false and
  // so counts as a mismatch.
  auto near = [tol](float a, float x) { return std::abs(a - x) <= tol; };
  if (!near(b.left, e.left) || !near(b.top, e.top) || !near(b.right, e.right) || !near(b.bottom, e.bottom)) {
    std::ostringstream os;
    os << "bounds are (" << b.left << ", " << b.top << ", " << b.right << ", " << b.bottom << "), expected (" << e.left
       << ", " << e.top << ", " << e.right << ", " << e.bottom << ")";
    fail(os.str());
  }
  return *this;
}

// Sends a press and release to the centre instead of calling onClick, so the click takes the same
// way through the input router as a user's.
NodeHandle& NodeHandle::performClick() {
  const Rect b = boundsDp();
  test_->click({(b.left + b.right) / 2, (b.top + b.bottom) / 2});
  return *this;
}

namespace {
// Searches the node's own elements first, then its children depth first, and focuses the first
// element that takes text. A null node gives false.
bool focusTextInput(Composition& c, LayoutNode* node) {
  if (!node) return false;
  for (std::size_t i = 0; i < node->elementCount(); ++i) {
    if (node->element(i).acceptsTextInput()) {
      c.input().focus(node, i);
      return true;
    }
  }
  for (LayoutNode* child : node->children())
    if (focusTextInput(c, child)) return true;
  return false;
}
}  // namespace

NodeHandle& NodeHandle::performTextInput(const std::string& text) {
  SemanticsNode n = node();
  // layoutNode is used straight after node() built the tree, before waitForIdle can change the
  // layout tree under the pointer.
  if (!focusTextInput(test_->composition(), n.layoutNode)) fail("has no text input");
  // Lets the UI react to the focus change before the text arrives.
  test_->waitForIdle();
  test_->composition().input().text(TextInputEvent{TextInputEvent::Kind::Commit, text, 0});
  test_->waitForIdle();
  return *this;
}

NodeHandle& NodeHandle::performKey(const KeyEvent& key) {
  SemanticsNode n = node();
  // A node that has the focus keeps it. The result of the search is not checked, so a key is sent
  // even when nothing in the node takes text.
  if (!test_->composition().input().isFocused(n.layoutNode)) focusTextInput(test_->composition(), n.layoutNode);
  test_->composition().input().key(key);
  test_->waitForIdle();
  return *this;
}

NodeHandle& NodeHandle::performScrollBy(Offset deltaDp) {
  const Rect b = boundsDp();
  test_->wheel({(b.left + b.right) / 2, (b.top + b.bottom) / 2}, deltaDp);
  return *this;
}

NodeHandle& NodeHandle::swipeUp() {
  const Rect b = boundsDp();
  const float x = (b.left + b.right) / 2;
  // Both ends stay a tenth of the height inside the node: for one from 0 to 200 dp, the finger
  // goes from 180 up to 20.
  test_->swipe({x, b.bottom - b.height() * 0.1f}, {x, b.top + b.height() * 0.1f});
  return *this;
}
NodeHandle& NodeHandle::swipeDown() {
  const Rect b = boundsDp();
  const float x = (b.left + b.right) / 2;
  test_->swipe({x, b.top + b.height() * 0.1f}, {x, b.bottom - b.height() * 0.1f});
  return *this;
}
NodeHandle& NodeHandle::swipeLeft() {
  const Rect b = boundsDp();
  const float y = (b.top + b.bottom) / 2;
  // Left means left on the screen, whatever the layout direction.
  test_->swipe({b.right - b.width() * 0.1f, y}, {b.left + b.width() * 0.1f, y});
  return *this;
}
NodeHandle& NodeHandle::swipeRight() {
  const Rect b = boundsDp();
  const float y = (b.top + b.bottom) / 2;
  test_->swipe({b.left + b.width() * 0.1f, y}, {b.right - b.width() * 0.1f, y});
  return *this;
}

}  // namespace talvora::ui::testing
