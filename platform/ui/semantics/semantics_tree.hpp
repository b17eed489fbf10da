#pragma once

#include <string>
#include <vector>

#include "platform/ui/layout/geometry.hpp"
#include "platform/ui/semantics/semantics_configuration.hpp"

namespace talvora::ui {

class LayoutNode;

// A node of the semantics tree, which stands beside the layout tree: only layout nodes
// that say something (text, roles, actions, tags) appear, with their window bounds.
struct SemanticsNode {
  int id = 0;
  SemanticsConfiguration config;
  Rect bounds;  // window pixels
  LayoutNode* layoutNode = nullptr;
  std::vector<SemanticsNode> children;
};

// merged: nodes that merge their descendants (buttons, clickable cards) carry their
// descendants' texts and descriptions, as a screen reader reads them; hidden nodes and
// cleared subtrees are left out either way.
SemanticsNode buildSemanticsTree(LayoutNode& root, bool merged = true);

// One line per node, indented by depth, bounds in dp.
std::string printSemanticsTree(const SemanticsNode& root, float density, bool withBounds = true);

}  // namespace talvora::ui
