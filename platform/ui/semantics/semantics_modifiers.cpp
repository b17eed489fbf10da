// Semantics elements of the modifier chain, and the configuration helpers.
#include "platform/ui/layout/modifier.hpp"

namespace talvora::ui {

const char* roleName(Role r) {
  switch (r) {
    case Role::Button: return "Button";
    case Role::Checkbox: return "Checkbox";
    case Role::Switch: return "Switch";
    case Role::RadioButton: return "RadioButton";
    case Role::Tab: return "Tab";
    case Role::Image: return "Image";
    case Role::Slider: return "Slider";
    case Role::ProgressIndicator: return "ProgressIndicator";
    case Role::DropdownList: return "DropdownList";
  }
  // Reached only by a value outside the enumerators, such as one cast from an int. The switch has
  // no default, so a compiler that checks enum switches can point out a new role without a name.
  return "?";
}

// The tree builder makes no node for an empty configuration and lets the children take its place.
// An optional counts as soon as it holds a value, so selected = false still makes a node.
bool SemanticsConfiguration::isEmpty() const {
  return text.empty() && contentDescription.empty() && !role && !disabled && !selected && !heading && !liveRegion &&
         !editableText && !textSelection && !password && !focused && !hidden && !paneTitle && !selectableGroup &&
         !progress && !collectionInfo && !collectionItemInfo && !testTag && !onClick && !setText && !setProgress &&
         !replaceText && !mergeDescendants && !clearsDescendants;
}

// Lists grow, flags are or-ed and so cannot be switched off again, and the other fields are
// replaced when o sets them. Text {"A"} with role Button, merged with text {"B"} and role Tab,
// gives {"A", "B"} and Tab.
void SemanticsConfiguration::mergeFrom(const SemanticsConfiguration& o) {
  text.insert(text.end(), o.text.begin(), o.text.end());
  contentDescription.insert(contentDescription.end(), o.contentDescription.begin(), o.contentDescription.end());
  if (o.role) role = o.role;
  disabled = disabled || o.disabled;
  if (o.selected) selected = o.selected;
  heading = heading || o.heading;
  // 0 means no level was given, so it must not wipe out one set earlier.
  if (o.headingLevel) headingLevel = o.headingLevel;
  if (o.liveRegion) liveRegion = o.liveRegion;
  if (o.editableText) editableText = o.editableText;
  if (o.textSelection) textSelection = o.textSelection;
  password = password || o.password;
  focused = focused || o.focused;
  hidden = hidden || o.hidden;
  if (o.paneTitle) paneTitle = o.paneTitle;
  selectableGroup = selectableGroup || o.selectableGroup;
  if (o.progress) progress = o.progress;
  if (o.collectionInfo) collectionInfo = o.collectionInfo;
  if (o.collectionItemInfo) collectionItemInfo = o.collectionItemInfo;
  if (o.testTag) testTag = o.testTag;
  if (o.onClick) onClick = o.onClick;
  if (o.onClickLabel) onClickLabel = o.onClickLabel;
  if (o.setText) setText = o.setText;
  if (o.setProgress) setProgress = o.setProgress;
  if (o.replaceText) replaceText = o.replaceText;
  mergeDescendants = mergeDescendants || o.mergeDescendants;
  clearsDescendants = clearsDescendants || o.clearsDescendants;
}

namespace {

class SemanticsElement final : public ModifierElement {
 public:
  explicit SemanticsElement(SemanticsConfiguration c) : config_(std::move(c)) {}
  unsigned kinds() const override { return Semantics; }
  void applySemantics(SemanticsConfiguration& c) const override { c.mergeFrom(config_); }

 private:
  SemanticsConfiguration config_;
};

}  // namespace

Modifier Modifier::semantics(FunctionRef<void(SemanticsConfiguration&)> block, bool mergeDescendants) const {
  SemanticsConfiguration c;
  if (block) block(c);
  // Either side can turn merging on; passing false does not undo what the block set.
  c.mergeDescendants = c.mergeDescendants || mergeDescendants;
  return then(std::make_shared<const SemanticsElement>(std::move(c)));
}

Modifier Modifier::clearAndSetSemantics(FunctionRef<void(SemanticsConfiguration&)> block) const {
  SemanticsConfiguration c;
  if (block) block(c);
  c.clearsDescendants = true;
  // A node that clears its descendants and puts none of these in their place is hidden, and the
  // tree builder then skips it with all its children. A block that sets only a test tag is hidden
  // too, so a search by that tag does not find it.
  if (c.text.empty() && c.contentDescription.empty() && !c.liveRegion && !c.role && !c.onClick) c.hidden = true;
  return then(std::make_shared<const SemanticsElement>(std::move(c)));
}

Modifier Modifier::testTag(std::string tag) const {
  SemanticsConfiguration c;
  c.testTag = std::move(tag);
  return then(std::make_shared<const SemanticsElement>(std::move(c)));
}

}  // namespace talvora::ui
