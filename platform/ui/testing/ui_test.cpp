/*
 * Runs a composition without a window, so that tests can query it, send it input and draw it. The
 * composition works on the test's own event loop, whose clock advanceTimeBy moves. Queries, input
 * and drawing settle the UI through waitForIdle, so that tests see finished layouts. Positions
 * come in as dp and are scaled by the density in options_. render draws on a new cairo surface
 * each time, whereas renderDamaged keeps one and repaints what changed.
 */
#include "platform/ui/testing/ui_test.hpp"

#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "platform/ui/draw/canvas.hpp"
#include "platform/ui/draw/damage.hpp"
#include "platform/ui/draw/scaled_image_cache.hpp"
#include "platform/ui/input/input_router.hpp"
#include "platform/ui/layout/layout_node.hpp"
#include "platform/ui/runtime/frame_clock.hpp"

namespace talvora::ui::testing {

UiTest::UiTest(UiTestOptions options) : options_(options) {
  composition_ = std::make_unique<Composition>(loop_.executor());
  // Exceptions given to this handler are stored, not thrown on, so a test learns of them through
  // failureMessages.
  composition_->setErrorHandler([this](std::exception_ptr e) { failures_.push_back(e); });
  composition_->setEnvironment(Environment{Density{options_.density, options_.fontScale}, options_.layoutDirection,
                                           options_.insets, options_.darkTheme});
}

// The surface and the tracker belong together: the tracker describes what the surface already
// shows, so replacing one calls for resetting the other.
struct UiTest::Retained {
  cairo_surface_t* surface = nullptr;
  DamageTracker tracker;
  ~Retained() {
    if (surface) cairo_surface_destroy(surface);
  }
};

UiTest::~UiTest() {
  composition_.reset();
  // Let cancelled tasks finish unwinding on the loop before it goes.
  loop_.runCurrent();
}

Size UiTest::windowPx() const {
  // The size is whole pixels because cairo surfaces are made from it: 411 dp at density 2.625 is
  // 1078.875 and becomes 1079, where a plain cast to int would cut it to 1078.
  return {std::round(options_.width.value * options_.density), std::round(options_.height.value * options_.density)};
}

Offset UiTest::toPx(Offset dp) const { return {dp.x * options_.density, dp.y * options_.density}; }

void UiTest::setContent(std::function<void()> content) {
  composition_->setContent(std::move(content));
  waitForIdle();
}

// Each round runs the tasks that are due, then composes and lays out without a canvas, and repeats
// because either step can cause more of the other. Code waiting for an animation frame does not
// count as busy, so a running animation does not block this. The limit of 1000 rounds turns an
// endless cycle into an error.
void UiTest::waitForIdle() {
  for (int i = 0; i < 1000; ++i) {
    loop_.runCurrent();
    if (!composition_->needsCompose() && !composition_->needsLayout()) return;
    composition_->frame(windowPx(), nullptr);
  }
  throw AssertionError("the UI did not become idle: it keeps invalidating itself");
}

// Moves the clock from one frame time to the next and settles the UI at each stop. Frames fall on
// multiples of the interval: with 16 ms, going from 20 by 30 stops at 32, 48 and 50, and only the
// first two send a frame.
void UiTest::advanceTimeBy(std::int64_t ms) {
  // A negative time counts as zero, which leaves just the waitForIdle below.
  const std::int64_t target = loop_.now() + std::max<std::int64_t>(0, ms);
  // At least 1, since the step is a divisor.
  const std::int64_t step = std::max<std::int64_t>(1, options_.frameIntervalMs);
  // Work already pending runs at the old time, so that delays it starts are measured from there.
  waitForIdle();
  while (loop_.now() < target) {
    const std::int64_t next = std::min(target, (loop_.now() / step + 1) * step);
    loop_.advanceBy(next - loop_.now());
    auto& clock = frameClock(loop_.executor());
    if (loop_.now() % step == 0 && clock.hasAwaiters()) {
      // The clock's milliseconds are passed on as nanoseconds.
      clock.sendFrame(loop_.now() * 1000000);
    }
    waitForIdle();
  }
}

void UiTest::setEnvironment(Environment env) {
  // options_ has to follow the environment: windowPx, toPx and the printed tree take the density
  // from it, and a stale one would send clicks to the wrong place.
  options_.density = env.density.density;
  options_.fontScale = env.density.fontScale;
  options_.layoutDirection = env.layoutDirection;
  options_.insets = env.insets;
  options_.darkTheme = env.darkTheme;
  composition_->setEnvironment(env);
  waitForIdle();
}

void UiTest::setDarkTheme(bool dark) {
  // Starts from the current environment, so that the other settings survive the change.
  Environment e = composition_->environment();
  e.darkTheme = dark;
  setEnvironment(e);
}

void UiTest::setInsets(WindowInsets insets) {
  Environment e = composition_->environment();
  e.insets = insets;
  setEnvironment(e);
}

void UiTest::resize(Dp w, Dp h) {
  options_.width = w;
  options_.height = h;
  // The new size reaches the composition only as an argument of frame(), and without this call
  // waitForIdle could find nothing to do and run no frame.
  composition_->invalidate(Phase::Layout);
  waitForIdle();
}

NodeHandle UiTest::onNode(NodeHandle::Matcher m, std::string d, bool merged) {
  return NodeHandle(*this, std::move(m), std::move(d), merged);
}

namespace {
bool anyMatches(const std::vector<std::string>& values, const std::string& want, bool substring) {
  for (const auto& v : values) {
    if (substring ? v.find(want) != std::string::npos : v == want) return true;
  }
  return false;
}
}  // namespace

NodeHandle UiTest::onNodeWithText(std::string text, bool substring, bool merged) {
  // Text typed into a field is searched as well as labels. Entries are compared one by one, so a
  // merged button with the texts "Play" and "Now" is found by "Play" alone. The matcher owns its
  // copy of the text because the handle keeps it after this call.
  auto m = [text, substring](const SemanticsNode& n) {
    if (anyMatches(n.config.text, text, substring)) return true;
    return n.config.editableText && anyMatches({*n.config.editableText}, text, substring);
  };
  return onNode(m, "text \"" + text + "\"", merged);
}

NodeHandle UiTest::onNodeWithContentDescription(std::string d, bool substring, bool merged) {
  auto m = [d, substring](const SemanticsNode& n) { return anyMatches(n.config.contentDescription, d, substring); };
  return onNode(m, "content description \"" + d + "\"", merged);
}

NodeHandle UiTest::onNodeWithTag(std::string tag, bool merged) {
  // In the merged tree, a tag on a descendant that was folded into its parent is gone; such a node
  // needs merged = false.
  auto m = [tag](const SemanticsNode& n) { return n.config.testTag == tag; };
  return onNode(m, "tag \"" + tag + "\"", merged);
}

NodeHandle UiTest::onNodeWithRole(Role role, bool merged) {
  auto m = [role](const SemanticsNode& n) { return n.config.role == role; };
  return onNode(m, std::string("role ") + roleName(role), merged);
}

namespace {
void collect(const SemanticsNode& n, const NodeHandle::Matcher& m, std::vector<SemanticsNode>& out) {
  // Matches are copied with their subtrees, parents before children, so they outlive the temporary
  // tree that allNodes searches. Their layoutNode pointers still refer to the live layout tree.
  if (m(n)) out.push_back(n);
  for (const auto& c : n.children) collect(c, m, out);
}
}  // namespace

std::vector<SemanticsNode> UiTest::allNodes(const NodeHandle::Matcher& matcher, bool merged) {
  std::vector<SemanticsNode> out;
  collect(semanticsRoot(merged), matcher, out);
  return out;
}

SemanticsNode UiTest::semanticsRoot(bool merged) {
  waitForIdle();
  return buildSemanticsTree(composition_->rootNode(), merged);
}

std::string UiTest::semanticsTree(bool merged, bool withBounds) {
  return printSemanticsTree(semanticsRoot(merged), options_.density, withBounds);
}

void UiTest::press(Offset dp) {
  // Settles first, so that the press is tested against the current layout.
  waitForIdle();
  composition_->input().pointerDown(toPx(dp));
  waitForIdle();
}

void UiTest::moveTo(Offset dp) {
  composition_->input().pointerMove(toPx(dp));
  waitForIdle();
}

void UiTest::release(Offset dp) {
  composition_->input().pointerUp(toPx(dp));
  waitForIdle();
}

// The UI settles between press and release, so a pressed state gets composed, but the clock does
// not move.
void UiTest::click(Offset dp) {
  press(dp);
  release(dp);
}

// Presses at the start, moves in equal steps and releases at the end. Fewer than one step counts
// as one.
void UiTest::swipe(Offset from, Offset to, int steps, std::int64_t durationMs) {
  press(from);
  const int n = std::max(1, steps);
  for (int i = 1; i <= n; ++i) {
    // Time passes before each move, so that the moves carry different times; a duration of zero
    // puts them all at one instant. The division drops the remainder: 100 ms in 8 steps is 12 ms
    // each, 96 in all.
    if (durationMs > 0) advanceTimeBy(durationMs / n);
    const float t = static_cast<float>(i) / static_cast<float>(n);
    moveTo({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
  }
  release(to);
}

void UiTest::wheel(Offset at, Offset delta) {
  waitForIdle();
  composition_->input().wheel(toPx(at), toPx(delta));
  waitForIdle();
}

void UiTest::hover(Offset dp) {
  waitForIdle();
  composition_->input().pointerHover(toPx(dp));
  waitForIdle();
}

PointerIcon UiTest::pointerIcon() {
  waitForIdle();
  return composition_->input().pointerIcon();
}

// Draws whole frames until one is finished with no picture still being scaled, and returns that
// one.
ImageBitmap UiTest::render() {
  waitForIdle();
  for (;;) {
    const Size s = windowPx();
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(s.width), static_cast<int>(s.height));
    cairo_t* cr = cairo_create(surface);
    Canvas canvas(cr);
    composition_->frame(s, &canvas);
    cairo_destroy(cr);
    // Cairo asks for a flush before a surface's pixels are read directly.
    cairo_surface_flush(surface);
    ImageBitmap b = ImageBitmap::fromSurface(surface);
    cairo_surface_destroy(surface);
    // Pictures are scaled on workers while the window shows placeholders; a test's frame
    // shows them done.
    if (composition_->imageCache().scaling() == 0) return b;
    // The frame just drawn may hold placeholders, so it is dropped and drawn anew on a fresh
    // surface.
    settleImages();
  }
}

void UiTest::settleImages() {
  // The loop waits for work on workers to come back; a copy asked for while the last came
  // back is waited for on the next turn.
  for (int i = 0; i < 100 && composition_->imageCache().scaling() > 0; ++i) loop_.runCurrent();
  // The loop above gives up after 100 turns, so a worker that never reports back ends in an error
  // and not in a hang.
  if (composition_->imageCache().scaling() > 0) throw AssertionError("pictures being scaled never came back");
  waitForIdle();
}

// Repaints what changed since the last call on the kept surface, reports that region if asked, and
// returns a copy of the whole picture.
ImageBitmap UiTest::renderDamaged(DamageRegion* repainted) {
  waitForIdle();
  const Size s = windowPx();
  const int w = static_cast<int>(s.width), h = static_cast<int>(s.height);
  if (!retained_) retained_ = std::make_unique<Retained>();
  Retained& r = *retained_;
  if (!r.surface || cairo_image_surface_get_width(r.surface) != w || cairo_image_surface_get_height(r.surface) != h) {
    if (r.surface) cairo_surface_destroy(r.surface);
    r.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // A new surface is blank, so the tracker has to forget the old one; otherwise unchanged parts
    // would not be painted again.
    r.tracker.reset();
  }
  cairo_t* cr = cairo_create(r.surface);
  Canvas canvas(cr);
  DamageRegion damage = composition_->frameDamaged(s, canvas, r.tracker, Color::transparent());
  // As render: the pictures scaled on workers, then what they repaint.
  while (composition_->imageCache().scaling() > 0) {
    settleImages();
    // Added to the first damage, so that the reported region covers each repaint made during this
    // call.
    damage.add(composition_->frameDamaged(s, canvas, r.tracker, Color::transparent()));
  }
  cairo_destroy(cr);
  cairo_surface_flush(r.surface);
  if (repainted) *repainted = damage;
  // A copy: the retained surface keeps changing.
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* c = cairo_create(copy);
  cairo_set_source_surface(c, r.surface, 0, 0);
  // SOURCE writes colour and alpha unblended, which makes the copy exact.
  cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
  cairo_paint(c);
  cairo_destroy(c);
  cairo_surface_flush(copy);
  ImageBitmap b = ImageBitmap::fromSurface(copy);
  cairo_surface_destroy(copy);
  return b;
}

// Gives an empty string for equal pictures, otherwise the first differing pixel, row by row from
// the top. Both surfaces must use 4 bytes per pixel.
std::string pixelDifference(const ImageBitmap& a, const ImageBitmap& b) {
  if (a.width() != b.width() || a.height() != b.height()) return "sizes differ";
  cairo_surface_t* sa = a.surface();
  cairo_surface_t* sb = b.surface();
  const int strideA = cairo_image_surface_get_stride(sa), strideB = cairo_image_surface_get_stride(sb);
  const unsigned char* pa = cairo_image_surface_get_data(sa);
  const unsigned char* pb = cairo_image_surface_get_data(sb);
  for (int y = 0; y < a.height(); ++y) {
    const unsigned char* ra = pa + static_cast<std::ptrdiff_t>(y) * strideA;
    const unsigned char* rb = pb + static_cast<std::ptrdiff_t>(y) * strideB;
    // Whole rows are compared first, and only a differing row is searched pixel by pixel. The
    // length is the width and not the stride, so padding at the end of a row does not count.
    if (std::memcmp(ra, rb, static_cast<std::size_t>(a.width()) * 4) == 0) continue;
    for (int x = 0; x < a.width(); ++x) {
      if (std::memcmp(ra + x * 4, rb + x * 4, 4) != 0) return "pixel " + std::to_string(x) + "," + std::to_string(y);
    }
  }
  return {};
}

// This count and the next come from the tracker that renderDamaged uses; they are 0 before its
// first call, and render does not change them.
std::size_t UiTest::hiddenInLastRepaint() const { return retained_ ? retained_->tracker.current().hiddenCount() : 0; }

std::size_t UiTest::drawnToRecordInLastFrame() const {
  return retained_ ? retained_->tracker.current().drawnNodes() : 0;
}

std::string UiTest::saveSnapshot(const std::string& name, const std::string& dir) {
  std::string folder = dir;
  // The argument comes first, then the environment variable if it is set and not empty, then the
  // default fixed at build time.
  if (folder.empty()) {
    const char* env = std::getenv("TALVORA_UI_SNAPSHOT_DIR");
    folder = env && *env ? env : TALVORA_UI_SNAPSHOT_DEFAULT_DIR;
  }
  std::error_code ec;
  // With ec this does not throw when the folder cannot be made; saving the file below then fails
  // and raises the error.
  std::filesystem::create_directories(folder, ec);
  const std::string path = (std::filesystem::path(folder) / (name + ".png")).string();
  if (!render().savePng(path)) throw AssertionError("could not write " + path);
  return path;
}

// Writes each stored failure followed by a line break, in the order they came. An exception_ptr
// has to be rethrown to get at its message, and the second catch covers types not derived from
// std::exception.
std::string UiTest::failureMessages() const {
  std::ostringstream os;
  for (const auto& e : failures_) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      os << ex.what() << "\n";
    } catch (...) {
      os << "(unknown failure)\n";
    }
  }
  return os.str();
}

}  // namespace talvora::ui::testing
