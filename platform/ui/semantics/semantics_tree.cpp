/*
 * Turns the layout tree into a semantics tree and prints such a tree as indented text.
 * buildSemanticsTree makes the top node itself and hands its children to Builder::visit, which
 * goes depth first: a hidden node ends its branch, an empty one passes its children up to the
 * nearest node that speaks, and the others become nodes. In merged mode a merging node folds its
 * descendants into its own configuration instead. The result points at layout nodes without owning
 * them, so layoutNode is good only while those nodes live.
 */
#include "platform/ui/semantics/semantics_tree.hpp"

#include <cmath>
#include <sstream>

#include "platform/ui/layout/layout_node.hpp"

namespace talvora::ui {

namespace {

// Ids are handed out in visiting order from 0 for the top node, so they are unique within one
// build but can shift in the next.
struct Builder {
  bool merged;
  int next = 0;

  // What a merging node takes over from a descendant.
  static void absorb(SemanticsConfiguration& into, const SemanticsConfiguration& from) {
    into.text.insert(into.text.end(), from.text.begin(), from.text.end());
    into.contentDescription.insert(into.contentDescription.end(), from.contentDescription.begin(),
                                   from.contentDescription.end());
    // The first field found wins, and its text, selection and edit callbacks move as one set,
    // since a selection is meaningless against another field's text.
    if (from.editableText && !into.editableText) {
      into.editableText = from.editableText;
      into.textSelection = from.textSelection;
      // A field merged into its decoration is still edited through it.
      into.setText = from.setText;
      into.replaceText = from.replaceText;
    }
    if (from.progress && !into.progress) {
      into.progress = from.progress;
      into.setProgress = from.setProgress;
    }
    if (from.liveRegion && !into.liveRegion) into.liveRegion = from.liveRegion;
    into.heading = into.heading || from.heading;
    // The merging node's own level wins, then the first one found below it; mergeFrom does the
    // reverse and lets the later one win.
    if (!into.headingLevel) into.headingLevel = from.headingLevel;
    into.password = into.password || from.password;
    into.focused = into.focused || from.focused;
  }

  // Adds the descendants of node to `into` (merged) or as children of parent.
  void mergeSubtree(LayoutNode& node, SemanticsConfiguration& into, SemanticsNode& parent) {
    for (LayoutNode* child : node.children()) {
      SemanticsConfiguration cfg = child->ownSemantics();
      if (cfg.hidden) continue;
      // A merging node inside another keeps its identity: a button in a clickable card becomes a
      // child of the card, and its label stays out of the card's text.
      if (cfg.mergeDescendants) {
        visit(*child, parent);
        continue;
      }
      // Role, click action, selected state and test tag are not taken over, so a tagged label
      // folded into a button has no node of its own in the merged tree.
      absorb(into, cfg);
      if (!cfg.clearsDescendants) mergeSubtree(*child, into, parent);
    }
  }

  void visit(LayoutNode& node, SemanticsNode& parent) {
    SemanticsConfiguration cfg = node.ownSemantics();
    if (cfg.hidden) return;
    if (cfg.isEmpty()) {
      // The parent is passed on unchanged, so a layout node that says nothing adds no level.
      for (LayoutNode* c : node.children()) visit(*c, parent);
      return;
    }
    SemanticsNode sn;
    sn.id = next++;
    sn.bounds = node.semanticsBoundsInWindow();
    sn.layoutNode = &node;
    if (merged && cfg.mergeDescendants) {
      if (!cfg.clearsDescendants) mergeSubtree(node, cfg, sn);
      // Moved only after mergeSubtree has finished writing into cfg.
      sn.config = std::move(cfg);
    } else {
      sn.config = std::move(cfg);
      if (!sn.config.clearsDescendants)
        for (LayoutNode* c : node.children()) visit(*c, sn);
    }
    // Added once its subtree is complete, because the recursion holds a reference to sn and a
    // later push_back could move the vector's elements.
    parent.children.push_back(std::move(sn));
  }
};

std::string quoted(const std::vector<std::string>& v) {
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) s += ", ";
    s += '"' + v[i] + '"';
  }
  return s;
}

std::string num(float v) {
  std::ostringstream os;
  os.setf(std::ios::fixed);
  os.precision(1);
  // -0.04 would print as "-0.0"; anything that rounds to zero is printed without a sign.
  os << (std::abs(v) < 0.05f ? 0.0f : v);
  return os.str();
}

void print(const SemanticsNode& n, float density, bool withBounds, int depth, std::ostringstream& os) {
  const auto& c = n.config;
  os << std::string(static_cast<std::size_t>(depth) * 2, ' ') << "-";
  // buildSemanticsTree leaves the top node's configuration empty, which is what marks it as Root
  // here.
  if (depth == 0 && c.isEmpty()) os << " Root";
  if (c.role) os << " " << roleName(*c.role);
  if (!c.text.empty()) os << " Text=[" << quoted(c.text) << "]";
  if (!c.contentDescription.empty()) os << " Description=[" << quoted(c.contentDescription) << "]";
  if (c.editableText) os << " EditableText=\"" << *c.editableText << "\"";
  if (c.password) os << " Password";
  if (c.heading) os << " Heading";
  if (c.heading && c.headingLevel) os << "=" << c.headingLevel;
  if (c.collectionInfo)
    os << " Collection=(" << c.collectionInfo->rowCount << ", " << c.collectionInfo->columnCount << ")";
  if (c.collectionItemInfo)
    os << " CollectionItem=(" << c.collectionItemInfo->rowIndex << ", " << c.collectionItemInfo->columnIndex << ")";
  if (c.liveRegion) os << (c.liveRegion == LiveRegion::Polite ? " LiveRegion=Polite" : " LiveRegion=Assertive");
  if (c.selected) os << " Selected=" << (*c.selected ? "true" : "false");
  if (c.progress)
    os << " Progress=" << (c.progress->current ? num(*c.progress->current) : std::string("indeterminate"));
  if (c.disabled) os << " Disabled";
  if (c.onClick) os << " OnClick";
  if (c.focused) os << " Focused";
  if (c.testTag) os << " Tag=\"" << *c.testTag << "\"";
  // Bounds are stored in pixels: at density 2, a left edge of 48 prints as 24.0. A density of zero
  // or less prints the pixels as they are.
  const float d = density > 0 ? density : 1;
  if (withBounds) {
    os << " Bounds=(" << num(n.bounds.left / d) << ", " << num(n.bounds.top / d) << ", " << num(n.bounds.right / d)
       << ", " << num(n.bounds.bottom / d) << ")";
  }
  os << "\n";
  for (const auto& ch : n.children) print(ch, density, withBounds, depth + 1, os);
}

}  // namespace

SemanticsNode buildSemanticsTree(LayoutNode& root, bool merged) {
  Builder b{merged};
  SemanticsNode top;
  top.id = b.next++;
  top.bounds = root.boundsInWindow();
  top.layoutNode = &root;
  for (LayoutNode* c : root.children()) b.visit(*c, top);
  return top;
}

std::string printSemanticsTree(const SemanticsNode& root, float density, bool withBounds) {
  std::ostringstream os;
  print(root, density, withBounds, 0, os);
  return os.str();
}

}  // namespace talvora::ui
