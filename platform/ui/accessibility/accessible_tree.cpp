/*
 * Flattens a tree of semantics nodes into a snapshot for assistive readers and turns two snapshots
 * into an ordered list of changes. takeSnapshot puts the window's frame first and walks the tree
 * depth first below it; NodeIds lets a layout node keep its id from one snapshot to the next,
 * which is what changesBetween pairs nodes by. changesOnArrival serves a first snapshot, which has
 * nothing to be compared with. textAtOffset and stringAtOffset answer which span of a text
 * surrounds an offset, counting in the pieces characters() splits the text into and sharing one
 * set of boundary marks.
 */
#include "platform/ui/accessibility/accessible_tree.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/ui/accessibility/characters.hpp"
#include "platform/ui/layout/layout_node.hpp"

namespace talvora::ui::accessibility {

// Takes a plain number, so a value outside the list must be expected and reads as "unknown".
const char* roleName(std::uint32_t r) {
  switch (r) {
    case role::CheckBox: return "check box";
    case role::ComboBox: return "combo box";
    case role::Frame: return "frame";
    case role::Image: return "image";
    case role::Label: return "label";
    case role::List: return "list";
    case role::ListItem: return "list item";
    case role::PageTab: return "page tab";
    case role::Panel: return "panel";
    case role::PasswordText: return "password text";
    case role::ProgressBar: return "progress bar";
    case role::PushButton: return "push button";
    case role::RadioButton: return "radio button";
    case role::Slider: return "slider";
    case role::ToggleButton: return "toggle button";
    case role::Application: return "application";
    case role::Entry: return "entry";
    case role::Heading: return "heading";
    case role::PageTabList: return "page tab list";
    case role::Notification: return "notification";
    default: return "unknown";
  }
}

const char* stateName(State s) {
  switch (s) {
    case State::Active: return "active";
    case State::Checked: return "checked";
    case State::Editable: return "editable";
    case State::Enabled: return "enabled";
    case State::Focusable: return "focusable";
    case State::Focused: return "focused";
    case State::Resizable: return "resizable";
    case State::Selectable: return "selectable";
    case State::Selected: return "selected";
    case State::Sensitive: return "sensitive";
    case State::Showing: return "showing";
    case State::SingleLine: return "single-line";
    case State::Visible: return "visible";
    case State::Checkable: return "checkable";
  }
  return "";
}

namespace {

// nodeChanges compares a known node's states by walking this list, in this order: a state left out
// here would never be reported as switched on or off.
constexpr std::array kStates{State::Active,  State::Checked,    State::Editable,   State::Enabled,  State::Focusable,
                             State::Focused, State::Resizable,  State::Selectable, State::Selected, State::Sensitive,
                             State::Showing, State::SingleLine, State::Visible,    State::Checkable};

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

// The order of the tests decides. An explicit role wins over anything the content suggests; after
// it, an editable field that can also be clicked is still an entry, a clickable heading stays a
// heading, and a clickable text is a button, not a label.
std::uint32_t roleOf(const SemanticsConfiguration& c) {
  if (c.role) {
    switch (*c.role) {
      case Role::Button: return role::PushButton;
      case Role::Checkbox: return role::CheckBox;
      case Role::Switch: return role::ToggleButton;
      case Role::RadioButton: return role::RadioButton;
      case Role::Tab: return role::PageTab;
      case Role::Image: return role::Image;
      case Role::Slider: return role::Slider;
      case Role::ProgressIndicator: return role::ProgressBar;
      case Role::DropdownList: return role::ComboBox;
    }
  }
  if (c.editableText) return c.password ? role::PasswordText : role::Entry;
  if (c.heading) return role::Heading;
  if (c.progress) return role::ProgressBar;
  if (c.onClick) return role::PushButton;
  if (c.collectionInfo) return role::List;
  if (c.collectionItemInfo) return role::ListItem;
  if (!c.text.empty() || !c.contentDescription.empty()) return role::Label;
  return role::Panel;
}

bool checkable(std::uint32_t r) { return r == role::CheckBox || r == role::ToggleButton || r == role::RadioButton; }

// A node can take the focus through any one of its elements, so the first focus stop settles it. A
// semantics node without a layout node has none.
bool hasFocusStop(const LayoutNode* node) {
  if (!node) return false;
  for (std::size_t i = 0; i < node->elementCount(); ++i)
    if (node->element(i).isFocusStop()) return true;
  return false;
}

// Flattens a grid cell to a place counted from 1, row by row. In a list of 4 rows and 3 columns,
// the cell at row 2, column 1 is 2 * 3 + 1 + 1 = 8 of 12. A column count below 1 is taken as 1, so
// that rows still count up. Without a surrounding list the set size is left as it was.
void place(Accessible& a, const CollectionItemInfo& item, const CollectionInfo* around) {
  const int columns = around ? std::max(1, around->columnCount) : 1;
  a.positionInSet = item.rowIndex * columns + item.columnIndex + 1;
  if (around) a.setSize = std::max(0, around->rowCount) * columns;
}

// around: the collection of the nearest list around the node, if any.
Accessible accessibleOf(const SemanticsNode& sn, int id, int parent, const Rect& window, const CollectionInfo* around) {
  const SemanticsConfiguration& c = sn.config;
  Accessible a;
  a.id = id;
  a.parent = parent;
  a.role = roleOf(c);
  // A content description replaces the text altogether; the two are never joined.
  a.name = joined(c.contentDescription.empty() ? c.text : c.contentDescription);
  if (a.name.empty() && c.paneTitle) a.name = *c.paneTitle;
  // A live region's news reaches readers that follow no live region as a notification's.
  if (c.liveRegion && a.role == role::Label) a.role = role::Notification;
  // Looks at direct children only, and comes after the role was worked out, so it overrides
  // whatever roleOf chose.
  if (c.selectableGroup && std::any_of(sn.children.begin(), sn.children.end(),
                                       [](const SemanticsNode& k) { return k.config.role == Role::Tab; }))
    a.role = role::PageTabList;
  a.accessibleId = c.testTag.value_or("");
  a.bounds = sn.bounds;
  StateSet s = bit(State::Visible);
  if (!c.disabled) s |= bit(State::Enabled) | bit(State::Sensitive);
  // Visible is set on every node, Showing only where the bounds overlap the window: a row scrolled
  // out of view keeps the first and loses the second.
  if (!sn.bounds.intersect(window).isEmpty()) s |= bit(State::Showing);
  if (c.onClick || c.editableText || hasFocusStop(sn.layoutNode)) s |= bit(State::Focusable);
  if (c.focused) s |= bit(State::Focused);
  // An unset value means the node has no such choice and adds no state. A set one adds the ability
  // even when it is false: an unticked check box is Checkable without Checked, an unselected tab
  // Selectable without Selected.
  if (c.selected) {
    if (checkable(a.role))
      s |= bit(State::Checkable) | (*c.selected ? bit(State::Checked) : 0);
    else
      s |= bit(State::Selectable) | (*c.selected ? bit(State::Selected) : 0);
  }
  if (c.editableText) {
    const std::string& shown = *c.editableText;
    // The selection arrives in UTF-16 units, while the snapshot holds character offsets; the two
    // differ as soon as a character takes more than one unit. With no selection given, both ends
    // are 0.
    const auto [start, end] = c.textSelection.value_or(std::pair<int, int>{0, 0});
    a.text = FieldText{shown, characterOffsetOfUtf16(shown, start), characterOffsetOfUtf16(shown, end)};
    // A field without a way to write to it is still a text field with content and caret, but not
    // an editable one.
    a.editable = !c.disabled && (c.setText || c.replaceText);
    if (a.editable) s |= bit(State::Editable);
  }
  a.states = s;
  if (c.onClick) a.action = c.onClickLabel.value_or("");
  if (c.progress) a.value = c.progress;
  // A progress value can be read without being adjustable: it also takes a setter and an enabled
  // node.
  a.settable = a.value && c.setProgress && !c.disabled;
  a.live = c.liveRegion.has_value();
  a.assertive = c.liveRegion == LiveRegion::Assertive;
  if (c.heading) a.level = std::max(0, c.headingLevel);
  if (const auto& item = c.collectionItemInfo) place(a, *item, around);
  return a;
}

// A list item that only holds the one control a reader presses (a card): the two are one
// accessible, the item with the control's name, states and action, so that what takes the
// focus says its place.
const SemanticsNode* soleControlOf(const SemanticsNode& item) {
  const SemanticsConfiguration& c = item.config;
  // The item must have nothing of its own to say or do, or merging would lose it. With two
  // children, neither could stand for the whole item.
  if (!c.collectionItemInfo || c.onClick || !c.text.empty() || !c.contentDescription.empty() ||
      item.children.size() != 1)
    return nullptr;
  const SemanticsNode& only = item.children.front();
  // The child needs a layout node because the merged accessible takes its id from there.
  return only.config.onClick && only.layoutNode && !only.config.collectionInfo ? &only : nullptr;
}

// One walk over the semantics tree. It writes into the caller's id table and snapshot through
// references, so both must outlive it.
struct Taker {
  NodeIds& ids;
  Snapshot& snapshot;
  Rect window;

  // Adds the children of sn below the accessible at position `at` of the snapshot; around is
  // the nearest list's collection (sn's own when it is one).
  void addChildren(const SemanticsNode& sn, std::size_t at, const CollectionInfo* around) {
    // Nodes are addressed by position, and the parent's id is copied out, because each push_back
    // below may move the vector's storage and leave a reference into it dangling.
    const int parent = snapshot.nodes[at].id;
    for (const SemanticsNode& item : sn.children) {
      const SemanticsNode* control = soleControlOf(item);
      const SemanticsNode& c = control ? *control : item;
      Accessible a = accessibleOf(c, c.layoutNode ? ids.of(*c.layoutNode) : 0, parent, window, around);
      if (control) {
        // Set only after accessibleOf has run, so the states still follow the control's own role:
        // a merged check box reads as a list item yet keeps Checkable and Checked.
        a.role = role::ListItem;
        place(a, *item.config.collectionItemInfo, around);
      }
      snapshot.nodes[at].children.push_back(a.id);
      // The size before the push is the position the new node will have; index and vector must
      // stay in step, since find relies on it.
      const std::size_t mine = snapshot.nodes.size();
      snapshot.index[a.id] = mine;
      snapshot.nodes.push_back(std::move(a));
      // Goes on from the control when there is one, so its children hang directly below the merged
      // item. A node that is itself a collection becomes the surrounding list for what is below
      // it.
      addChildren(c, mine, c.config.collectionInfo ? &*c.config.collectionInfo : around);
    }
  }
};

}  // namespace

// Zero stands for "not given" in level, position and set size, and such an attribute is left out.
// Places count from 1, so no real first item is lost.
std::vector<std::pair<std::string, std::string>> attributesOf(const Accessible& a) {
  std::vector<std::pair<std::string, std::string>> out;
  if (a.level > 0) out.emplace_back("level", std::to_string(a.level));
  if (a.positionInSet > 0) out.emplace_back("posinset", std::to_string(a.positionInSet));
  if (a.setSize > 0) out.emplace_back("setsize", std::to_string(a.setSize));
  if (a.live) {
    const char* politeness = a.assertive ? "assertive" : "polite";
    out.emplace_back("live", politeness);
    out.emplace_back("container-live", politeness);
  }
  return out;
}

const Accessible* Snapshot::find(int id) const {
  const auto it = index.find(id);
  return it == index.end() ? nullptr : &nodes[it->second];
}

// Walks down from the frame, at each level into the topmost child that contains p, until none
// does. It never backs out to a sibling, and a child reaching beyond its parent's bounds is found
// only where the parent contains p too. A point outside every child yields the frame itself. The
// snapshot must hold at least the frame.
const Accessible& Snapshot::at(Offset p) const {
  const Accessible* found = &nodes.front();
  for (bool deeper = true; deeper;) {
    deeper = false;
    // The last child drawn there is on top.
    for (auto it = found->children.rbegin(); it != found->children.rend(); ++it) {
      const Accessible* child = find(*it);
      if (child && child->bounds.contains(p)) {
        found = child;
        deeper = true;
        break;
      }
    }
  }
  return *found;
}

// Gives a node its id at first sight and the same one afterwards, and marks it as seen, which
// carries it through the next sweep. Numbers only count up, so the id of a node that went away is
// not handed to another.
int NodeIds::of(const LayoutNode& node) {
  const auto [it, fresh] = ids_.try_emplace(node.handle(), Entry{next_, true});
  if (fresh) ++next_;
  it->second.seen = true;
  return it->second.id;
}

// Forgets the nodes that of() was not asked about since the last sweep, and those whose layout
// node is gone, then clears the marks for the next round. It has to run after a whole walk: in the
// middle of one, nodes not yet reached would lose their ids.
void NodeIds::sweep() {
  for (auto it = ids_.begin(); it != ids_.end();) {
    if (!it->second.seen || it->first.expired()) {
      it = ids_.erase(it);
    } else {
      it->second.seen = false;
      ++it;
    }
  }
}

Snapshot takeSnapshot(const SemanticsNode& root, NodeIds& ids, const std::string& title, Offset origin, Size windowPx,
                      bool active) {
  Snapshot p;
  p.title = title;
  p.origin = origin;
  Accessible frame;
  frame.id = kFrameId;
  frame.role = role::Frame;
  frame.name = title;
  frame.bounds = Rect::fromOffsetSize({0, 0}, windowPx);
  frame.states = bit(State::Enabled) | bit(State::Sensitive) | bit(State::Visible) | bit(State::Showing) |
                 bit(State::Resizable) | (active ? bit(State::Active) : 0);
  // The frame must be in place at position 0 before the walk, which hangs the root's children
  // below it. The root itself gets no accessible of its own.
  p.nodes.push_back(std::move(frame));
  p.index[kFrameId] = 0;
  Taker{ids, p, Rect::fromOffsetSize({0, 0}, windowPx)}.addChildren(root, 0, nullptr);
  ids.sweep();
  return p;
}

// Finds the semantics node behind an id, depth first; the id of a merged list item leads to its
// control, the node that has the click action. Asking ids.of marks each node passed as seen and
// gives new ones an id, so a lookup changes the table too. The frame's id is not searched for, as
// the frame has no semantics node.
const SemanticsNode* findNode(const SemanticsNode& root, NodeIds& ids, int id) {
  for (const SemanticsNode& c : root.children) {
    if (c.layoutNode && ids.of(*c.layoutNode) == id) return &c;
    if (const SemanticsNode* below = findNode(c, ids, id)) return below;
  }
  return nullptr;
}

namespace {

void childrenChanges(const Accessible& was, const Accessible& is, std::vector<Change>& out) {
  if (was.children == is.children) return;
  auto in = [](const std::vector<int>& v, int id) { return std::find(v.begin(), v.end(), id) != v.end(); };
  std::vector<int> keptBefore, keptAfter;
  for (int id : was.children)
    if (in(is.children, id)) keptBefore.push_back(id);
  for (int id : is.children)
    if (in(was.children, id)) keptAfter.push_back(id);
  // Nodes that stay in their order: only the others come and go; else all of them do.
  const bool reordered = keptBefore != keptAfter;
  // Removals run from the back so that each index still holds once the earlier ones are applied;
  // additions run from the front with their final index for the same reason.
  for (int i = static_cast<int>(was.children.size()) - 1; i >= 0; --i) {
    const int id = was.children[static_cast<std::size_t>(i)];
    if (reordered || !in(is.children, id))
      out.push_back({.kind = Change::Kind::ChildRemoved, .source = was.id, .child = id, .index = i});
  }
  for (std::size_t i = 0; i < is.children.size(); ++i) {
    const int id = is.children[i];
    if (reordered || !in(was.children, id))
      out.push_back({.kind = Change::Kind::ChildAdded, .source = is.id, .child = id, .index = static_cast<int>(i)});
  }
}

// Reports an edit as one removed and one inserted span between the common start and the common
// end. From "abcd" to "abXd" the prefix is 2 and the suffix 1: "c" is removed at 2, then "X"
// inserted at 2.
void textChanges(const FieldText& was, const FieldText& is, int source, std::vector<Change>& out) {
  if (was.text != is.text) {
    const std::vector<std::string> a = characters(was.text), b = characters(is.text);
    std::size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
    std::size_t suffix = 0;
    // The suffix may not reach into the prefix, or repeated characters would be counted twice:
    // from "aa" to "aaa" the prefix takes both, the suffix stays 0, and one "a" is inserted at 2.
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
      ++suffix;
    auto span = [&](const std::vector<std::string>& v) {
      std::string s;
      for (std::size_t i = prefix; i < v.size() - suffix; ++i) s += v[i];
      return s;
    };
    const int at = static_cast<int>(prefix);
    if (std::string gone = span(a); !gone.empty())
      out.push_back({.kind = Change::Kind::TextRemoved, .source = source, .offset = at, .text = std::move(gone)});
    if (std::string come = span(b); !come.empty())
      out.push_back({.kind = Change::Kind::TextInserted, .source = source, .offset = at, .text = std::move(come)});
  }
  // The end of the selection serves as the caret.
  if (was.selectionEnd != is.selectionEnd)
    out.push_back({.kind = Change::Kind::CaretMoved, .source = source, .offset = is.selectionEnd});
}

// Whether a live region said this already in the last snapshot (one made anew for the same
// text, as when its screen composes again, is not news).
bool saidBefore(const Snapshot& before, const Accessible& is) {
  return std::any_of(before.nodes.begin(), before.nodes.end(),
                     [&](const Accessible& a) { return a.live && a.name == is.name; });
}

// Compares one node with its former self, or with nothing when was is null. A new node reports no
// name, value or attributes, since its parent's ChildAdded already makes it known; only focus and
// a live region's message are still news then.
void nodeChanges(const Snapshot& before, const Accessible* was, const Accessible& is, std::vector<Change>& out) {
  const StateSet had = was ? was->states : 0;
  if (was && was->name != is.name) out.push_back({.kind = Change::Kind::NameChanged, .source = is.id, .text = is.name});
  if (was) {
    for (State s : kStates) {
      const bool on = (is.states & bit(s)) != 0;
      if (on != ((had & bit(s)) != 0))
        out.push_back({.kind = Change::Kind::StateChanged, .source = is.id, .state = s, .on = on});
    }
  } else if (is.states & bit(State::Focused)) {
    out.push_back({.kind = Change::Kind::StateChanged, .source = is.id, .state = State::Focused, .on = true});
  }
  if (was && was->text && is.text) textChanges(*was->text, *is.text, is.id, out);
  if (was && was->value != is.value && is.value) out.push_back({.kind = Change::Kind::ValueChanged, .source = is.id});
  // A list item that moved, or one of a list that grew, has new attributes to read.
  if (was && (was->level != is.level || was->positionInSet != is.positionInSet || was->setSize != is.setSize))
    out.push_back({.kind = Change::Kind::AttributesChanged, .source = is.id});
  if ((is.states & bit(State::Focused)) && !(had & bit(State::Focused)))
    out.push_back({.kind = Change::Kind::Focus, .source = is.id});
  // A known live region speaks when its name changes, a new one unless some live node of the last
  // snapshot had the same name. An empty name is never announced.
  if (is.live && !is.name.empty() && (was ? was->name != is.name : !saidBefore(before, is)))
    out.push_back({.kind = Change::Kind::Announcement, .source = is.id, .text = is.name});
}

}  // namespace

std::vector<Change> changesBetween(const Snapshot& before, const Snapshot& after) {
  std::vector<Change> out;
  // All changes of structure come before those of single nodes, so a focus event never names a
  // node whose ChildAdded is still to come. A node without a predecessor is skipped here: what is
  // below it arrives with it.
  for (const Accessible& is : after.nodes)
    if (const Accessible* was = before.find(is.id)) childrenChanges(*was, is, out);
  for (const Accessible& is : after.nodes) nodeChanges(before, before.find(is.id), is, out);
  return out;
}

}  // namespace talvora::ui::accessibility

namespace talvora::ui::accessibility {

// Tells only what is on at the start, the active window and the focused node; the rest of the tree
// is there to be read from the snapshot.
std::vector<Change> changesOnArrival(const Snapshot& first) {
  std::vector<Change> out;
  if (first.nodes.empty()) return out;
  if (first.nodes.front().states & bit(State::Active))
    out.push_back({.kind = Change::Kind::StateChanged, .source = kFrameId, .state = State::Active, .on = true});
  for (const Accessible& a : first.nodes) {
    if (!(a.states & bit(State::Focused))) continue;
    out.push_back({.kind = Change::Kind::StateChanged, .source = a.id, .state = State::Focused, .on = true});
    out.push_back({.kind = Change::Kind::Focus, .source = a.id});
  }
  return out;
}

namespace {

bool blank(const std::string& c) {
  static constexpr std::string_view spaces[] = {" ",  "\t",     "\n",     "\r",     "\f",
                                                "\v", "\u00A0", "\u2028", "\u2029", "\u3000"};
  return std::find(std::begin(spaces), std::end(spaces), c) != std::end(spaces);
}
bool ends(const std::string& c) { return c == "." || c == "!" || c == "?" || c == "\u2026"; }

// The unit around offset between two of the boundaries (ascending, within [0, n]): from the
// last at or before it to the first after it.
TextSpan between(const std::vector<int>& marks, int offset, int n) {
  TextSpan s{0, n};
  for (int m : marks) {
    if (m <= offset) s.start = m;
    if (m > offset) {
      s.end = m;
      break;
    }
  }
  return s;
}

struct Marks {
  std::vector<int> wordStarts, wordEnds, sentenceStarts, sentenceEnds, lineStarts, lineEnds;
};

// Finds all boundaries in one pass. A word is a run of characters that are not blank, punctuation
// included, and a sentence ends where a word's last character does so. "Hi. Go on" has words
// starting at 0, 4, 7 and ending at 3, 6, 9, with sentences starting at 0 and 4. The dot in "3.14"
// ends nothing, being inside a word.
Marks marksOf(const std::vector<std::string>& ch) {
  const int n = static_cast<int>(ch.size());
  auto at = [&](int i) -> const std::string& { return ch[static_cast<std::size_t>(i)]; };
  Marks m;
  m.sentenceStarts.push_back(0);
  m.lineStarts.push_back(0);
  bool afterEnd = false;  // a sentence's end, then only blanks
  for (int i = 0; i < n; ++i) {
    const bool word = !blank(at(i));
    if (word && (i == 0 || blank(at(i - 1)))) {
      m.wordStarts.push_back(i);
      if (afterEnd && i > 0) m.sentenceStarts.push_back(i);
      afterEnd = false;
    }
    // Comes after the test for a word's start, which clears afterEnd: a word of one character,
    // such as a lone "?", must be able to set it again.
    if (word && (i + 1 == n || blank(at(i + 1)))) {
      m.wordEnds.push_back(i + 1);
      if (ends(at(i))) {
        m.sentenceEnds.push_back(i + 1);
        afterEnd = true;
      }
    }
    if (at(i) == "\n") {
      m.lineEnds.push_back(i);
      m.lineStarts.push_back(i + 1);
    }
  }
  return m;
}

}  // namespace

// The spans join without gaps, so they include the blanks between words. In "Hi. Go on", offset 4
// gives "Go " by word starts and " Go" by word ends. An offset outside the text is moved to its
// nearest end.
TextSpan textAtOffset(std::string_view text, int offset, TextBoundary unit) {
  const std::vector<std::string> ch = characters(text);
  const int n = static_cast<int>(ch.size());
  offset = std::clamp(offset, 0, n);
  if (unit == TextBoundary::Char) return offset < n ? TextSpan{offset, offset + 1} : TextSpan{n, n};
  const Marks m = marksOf(ch);
  switch (unit) {
    case TextBoundary::WordStart: return between(m.wordStarts, offset, n);
    case TextBoundary::WordEnd: return between(m.wordEnds, offset, n);
    case TextBoundary::SentenceStart: return between(m.sentenceStarts, offset, n);
    case TextBoundary::SentenceEnd: return between(m.sentenceEnds, offset, n);
    case TextBoundary::LineStart: return between(m.lineStarts, offset, n);
    case TextBoundary::LineEnd: {
      // From the line break before the line to the one that ends it.
      TextSpan s{0, n};
      for (int e : m.lineEnds) {
        // Unlike between, an offset on a line break belongs to the line it ends. In "ab\ncd",
        // offset 2 gives 0 to 2, while offset 3 gives 2 to 5, with the break in front.
        if (e < offset) s.start = e;
        if (e >= offset) {
          s.end = e;
          break;
        }
      }
      return s;
    }
    case TextBoundary::Char: break;
  }
  return {n, n};
}

// Gives the unit alone, without the blanks or the line break behind it, where textAtOffset
// includes them. The span may therefore end at or before the offset.
TextSpan stringAtOffset(std::string_view text, int offset, TextGranularity unit) {
  const std::vector<std::string> ch = characters(text);
  const int n = static_cast<int>(ch.size());
  offset = std::clamp(offset, 0, n);
  auto at = [&](int i) -> const std::string& { return ch[static_cast<std::size_t>(i)]; };
  switch (unit) {
    case TextGranularity::Char: return offset < n ? TextSpan{offset, offset + 1} : TextSpan{n, n};
    case TextGranularity::Word: {
      // The word the offset is in, or the one it ends.
      int i = offset;
      if (i == n || blank(at(i))) {
        // Between two blanks there is no word to give, so the span is empty. In "Hi. Go", offset 3
        // is on the blank right after "Hi." and steps back to give 0 to 3.
        if (i == 0 || blank(at(i - 1))) return {offset, offset};
        --i;
      }
      int start = i, end = i + 1;
      while (start > 0 && !blank(at(start - 1))) --start;
      while (end < n && !blank(at(end))) ++end;
      return {start, end};
    }
    case TextGranularity::Sentence: {
      TextSpan s = between(marksOf(ch).sentenceStarts, offset, n);
      while (s.end > s.start && blank(at(s.end - 1))) --s.end;
      return s;
    }
    case TextGranularity::Line:
    case TextGranularity::Paragraph: {
      // A line and a paragraph are the same here, as only "\n" separates lines. One break is
      // dropped from the end, so an empty line gives an empty span.
      TextSpan s = between(marksOf(ch).lineStarts, offset, n);
      if (s.end > s.start && at(s.end - 1) == "\n") --s.end;
      return s;
    }
  }
  return {n, n};
}

}  // namespace talvora::ui::accessibility
