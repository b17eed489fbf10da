/*
 * Emits one layout node into the current composition; the children run between startNode and
 * endNode, after the node has its modifier and content, so the nodes they emit nest inside it.
 */
#pragma once

#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/layout/window_insets.hpp"
#include "platform/ui/runtime/composer.hpp"

namespace talvora::ui {

template <class C, class Setup>
void emitNode(const Modifier& modifier, Setup&& setup, Content children, Loc loc) {
  Composer& c = currentComposer();
  LayoutNode& node = c.startNode(keyOf(loc));
  node.update(modifier, MeasureContext{LocalDensity.current(), LocalLayoutDirection.current()});
  setup(node.content<C>());
  if (children) children();
  c.endNode();
}

}  // namespace talvora::ui
