/*
 * Publishes snapshots of a window's semantics tree to the accessibility bus and carries out the
 * requests that come back. Frames reach framed(), which spaces the snapshots out with a timer;
 * phase changes and the reader's own snapshot request go straight to snapshot(). Requests arrive
 * on the bridge's thread and are posted to the window's executor, where perform() looks the node
 * up in a freshly built tree. Both directions share ids_, so an id published in a snapshot can be
 * resolved when a request names it.
 */
#include "platform/ui/accessibility/window_accessibility.hpp"

#include <boost/asio/post.hpp>

#include "platform/async/affinity.hpp"

#include "platform/text/utf16.hpp"
#include "platform/ui/accessibility/accessible_tree.hpp"
#include "platform/ui/accessibility/atspi_bus.hpp"
#include "platform/ui/accessibility/characters.hpp"
#include "platform/ui/input/input_router.hpp"
#include "platform/ui/layout/layout_node.hpp"
#include "platform/ui/window/window_host.hpp"

namespace talvora::ui::accessibility {

WindowAccessibility::WindowAccessibility(WindowHost& host, std::string applicationName, std::string title)
    : host_(host), title_(std::move(title)), ids_(std::make_unique<NodeIds>()), later_(host.composition().executor()) {
  const async::Executor executor = host.composition().executor();
  async::assertOnExecutor(executor);
  // The bridge's thread only copies the reference; it is read on the window's loop.
  bus_ = AtspiBus::start(std::move(applicationName), [executor, weak = self_.ref()](Request r) {
    boost::asio::post(executor, [weak, r = std::move(r)] {
      if (auto* self = weak.get()) self->perform(r);
    });
  });
  host.setFrameListener([this] { framed(); });
  // The snapshot records whether the window is active, so a phase change takes one at once instead
  // of waiting for a frame or the interval.
  phase_ = host.phase().subscribe(executor, [this](const WindowPhase&) {
    if (bus_->connected()) snapshot();
  });
}

WindowAccessibility::~WindowAccessibility() {
  async::assertOnExecutor(host_.composition().executor());
  // The listeners hold a plain this, so they are removed before the members they use go. Requests
  // already posted hold a weak reference instead, which revoke() empties.
  host_.setFrameListener(nullptr);
  if (reading_) host_.setKeyListener(nullptr);
  phase_.reset();
  self_.revoke();
  later_.cancel();
  bus_.reset();  // joins the bridge's thread: no request comes after
}

bool WindowAccessibility::connected() const {
  async::assertOnExecutor(host_.composition().executor());
  return bus_->connected();
}

// A scroll or an animation draws every frame; a reader needs the tree a few times a second,
// and the frame it settles on.
constexpr std::chrono::milliseconds kSnapshotInterval{100};

void WindowAccessibility::framed() {
  // One armed timer stands for the frames that follow it. With a snapshot at 0 ms, a frame at 16
  // ms arms the timer for 100 ms and one at 33 ms returns here; the snapshot then reads the tree
  // as it is at that time.
  if (!bus_->connected() || pending_) return;
  const auto due = lastTaken_ + kSnapshotInterval;
  if (std::chrono::steady_clock::now() >= due) {
    snapshot();
    return;
  }
  pending_ = true;
  later_.expires_at(due);
  later_.async_wait([weak = self_.ref()](boost::system::error_code e) {
    auto* self = weak.get();
    // A cancelled wait arrives with an error, but a handler already queued when cancel() runs
    // still reports success, so the reference is checked too.
    if (e || !self) return;
    self->pending_ = false;
    self->snapshot();
  });
}

void WindowAccessibility::snapshot() {
  lastTaken_ = std::chrono::steady_clock::now();
  const SemanticsNode tree = buildSemanticsTree(host_.composition().rootNode(), true);
  auto next = std::make_shared<const Snapshot>(takeSnapshot(tree, *ids_, title_, host_.screenPosition(), host_.sizePx(),
                                                            host_.phase().value() == WindowPhase::Active));
  // Without a previous snapshot there is nothing to compare with, so the first one is announced as
  // an arrival.
  const std::vector<Change> changes = last_ ? changesBetween(*last_, *next) : changesOnArrival(*next);
  bus_->publish(next, changes);
  last_ = std::move(next);
}

void WindowAccessibility::perform(const Request& r) {
  if (r.kind == Request::Kind::Snapshot) {
    if (!reading_) {
      // A reader listens: its own keys go to it first, and the focus follows what opens and
      // closes, so that it is always somewhere the reader hears.
      reading_ = true;
      host_.setKeyListener([this](const DeviceKey& k) { return bus_->keyTaken(k); });
      host_.composition().input().setFocusFollowsContent(true);
      host_.composition().frame(host_.composition().windowSize(), nullptr);
      host_.requestFrame();
    }
    snapshot();
    return;
  }
  Composition& composition = host_.composition();
  // The tree is built anew because the window may have changed since the reader's snapshot; a node
  // that is gone makes the request a no-op.
  const SemanticsNode tree = buildSemanticsTree(composition.rootNode(), true);
  const SemanticsNode* node = findNode(tree, *ids_, r.id);
  if (!node) return;
  const SemanticsConfiguration& c = node->config;
  try {
    switch (r.kind) {
      case Request::Kind::Click:
        if (c.onClick && !c.disabled) c.onClick();
        break;
      case Request::Kind::ReplaceText: {
        if (c.disabled || !c.editableText) break;
        const std::string& shown = *c.editableText;
        // The reader counts code points, the field's callbacks take UTF-16 units. With characters
        // of 1, 2 and 1 units, the range [1, 2) becomes [1, 3).
        const int whole = static_cast<int>(platform::text::utf16Length(shown));
        const int start = utf16OffsetOfCharacter(shown, std::max(0, r.start));
        const int end = r.end < 0 ? whole : utf16OffsetOfCharacter(shown, r.end);
        // A field offering only setText can serve just a replacement of its whole text; a partial
        // range is then dropped.
        if (c.replaceText)
          c.replaceText(start, end, r.text);
        else if (c.setText && start == 0 && end == whole)
          c.setText(r.text);
        break;
      }
      case Request::Kind::Focus:
        if (LayoutNode* n = node->layoutNode) {
          // Focus goes to the node's first focus stop; a node without one leaves the focus where
          // it was.
          for (std::size_t i = 0; i < n->elementCount(); ++i) {
            if (n->element(i).isFocusStop()) {
              composition.input().focus(n, i);
              break;
            }
          }
        }
        break;
      case Request::Kind::SetValue:
        if (c.setProgress && !c.disabled) c.setProgress(static_cast<float>(r.value));
        break;
      case Request::Kind::Snapshot: break;
    }
  } catch (...) {
    // A callback that throws is reported here, so the exception does not escape into the
    // executor's loop.
    composition.reportError(std::current_exception());
  }
  host_.requestFrame();
}

}  // namespace talvora::ui::accessibility
