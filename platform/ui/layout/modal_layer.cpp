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
  Size measure(const MeasureContext&, std::span<LayoutNode* const> children, const Constraints& c) override {
    for (LayoutNode* child : children) {
      child->measure(c);
      child->place({0, 0});
    }
    return {c.maxWidth, c.maxHeight};
  }
};

}  // namespace

void ModalLayer(Content content, std::source_location loc) {
  Composer& c = currentComposer();
  LayoutNode& node = c.startOverlayNode(keyOf(loc));
  node.update(Modifier().fillMaxSize().zIndex(kModalZ),
              MeasureContext{LocalDensity.current(), LocalLayoutDirection.current()});
  (void)node.content<LayerContent>();
  if (content) content();
  c.endNode();
}

}  // namespace talvora::ui
