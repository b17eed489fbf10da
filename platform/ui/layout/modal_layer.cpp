/*
 * Composes content into an overlay node that fills its space at a very high z-index, and lets
 * keyboard handling recognise such a node and fetch its dismiss handler. The shorter overloads
 * forward to the last one, which sets the node up between startOverlayNode and endNode.
 */
#include "platform/ui/layout/modal_layer.hpp"

#include "platform/ui/layout/emit.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/runtime/composition.hpp"

namespace talvora::ui {

namespace {

// Above any z-index a screen gives its own children.
constexpr float kModalZ = 1.0e6f;

class LayerContent final : public NodeContent {
 public:
  // Draws nothing of its own.
  std::optional<std::uint64_t> drawKey() const override { return 0; }

  std::function<void()> onDismissRequest;
  // Reports the largest size allowed whatever the children measure, so the maximums must be finite
  // for the layer to have a finite size.
  Size measure(const MeasureContext&, std::span<LayoutNode* const> children, const Constraints& c) override {
    for (LayoutNode* child : children) {
      child->measure(c);
      child->place({0, 0});
    }
    return {c.maxWidth, c.maxHeight};
  }
};

}  // namespace

void ModalLayer(Content content, std::source_location loc) { ModalLayer(content, {}, {}, loc); }

void ModalLayer(Content content, std::function<void()> onDismissRequest, std::source_location loc) {
  ModalLayer(content, std::move(onDismissRequest), {}, loc);
}

void ModalLayer(Content content, std::function<void()> onDismissRequest,
                std::function<platform::async::Task<void>()> exit, std::source_location loc) {
  Composer& c = currentComposer();
  LayoutNode& node = c.startOverlayNode(keyOf(loc));
  if (exit) {
    // Holds the composition by reference, so the composition must outlive this group. The group
    // itself is handed over, which keeps the layer alive while exit runs.
    c.currentGroup().keepOnLeave = [&composition = c.composition(),
                                    exit = std::move(exit)](std::unique_ptr<detail::Group> group) {
      composition.keepLeaving(std::move(group), exit);
    };
  } else {
    // Clears the hook an earlier composition may have set when it still passed an exit.
    c.currentGroup().keepOnLeave = nullptr;
  }
  node.update(Modifier().fillMaxSize().zIndex(kModalZ),
              MeasureContext{LocalDensity.current(), LocalLayoutDirection.current()});
  node.content<LayerContent>().onDismissRequest = std::move(onDismissRequest);
  if (content) content();
  c.endNode();
}

bool isModalLayer(const LayoutNode& node) { return dynamic_cast<const LayerContent*>(node.contentObject()) != nullptr; }

// Returns a copy, so the handler stays valid even if calling it replaces or removes the layer.
std::function<void()> modalDismissRequest(const LayoutNode& node) {
  auto* layer = dynamic_cast<const LayerContent*>(node.contentObject());
  return layer ? layer->onDismissRequest : nullptr;
}

}  // namespace talvora::ui
