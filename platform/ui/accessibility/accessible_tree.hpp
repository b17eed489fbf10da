#pragma once
// The semantics tree as a desktop screen reader sees it (AT-SPI2): after a frame, one
// record per accessible with an id that stays with its layout node, its role, name and
// states; and what changed from the last such snapshot, in the events the bus carries.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <atspi/atspi-constants.h>

#include "platform/base/weak_ref.hpp"
#include "platform/ui/layout/geometry.hpp"
#include "platform/ui/semantics/semantics_tree.hpp"

namespace talvora::ui::accessibility {

// The protocol's role numbers that the toolkit's nodes take.
namespace role {
inline constexpr std::uint32_t CheckBox = ATSPI_ROLE_CHECK_BOX, ComboBox = ATSPI_ROLE_COMBO_BOX,
                               Frame = ATSPI_ROLE_FRAME, Image = ATSPI_ROLE_IMAGE, Label = ATSPI_ROLE_LABEL,
                               List = ATSPI_ROLE_LIST, ListItem = ATSPI_ROLE_LIST_ITEM, PageTab = ATSPI_ROLE_PAGE_TAB,
                               PageTabList = ATSPI_ROLE_PAGE_TAB_LIST, Panel = ATSPI_ROLE_PANEL,
                               PasswordText = ATSPI_ROLE_PASSWORD_TEXT, ProgressBar = ATSPI_ROLE_PROGRESS_BAR,
                               PushButton = ATSPI_ROLE_PUSH_BUTTON, RadioButton = ATSPI_ROLE_RADIO_BUTTON,
                               Slider = ATSPI_ROLE_SLIDER, ToggleButton = ATSPI_ROLE_TOGGLE_BUTTON,
                               Application = ATSPI_ROLE_APPLICATION, Entry = ATSPI_ROLE_ENTRY,
                               Heading = ATSPI_ROLE_HEADING, Notification = ATSPI_ROLE_NOTIFICATION;
}
// The role's name as the protocol spells it ("push button").
const char* roleName(std::uint32_t role);

// The protocol's state numbers (a bit each in a StateSet).
enum class State : unsigned {
  Active = ATSPI_STATE_ACTIVE,
  Checked = ATSPI_STATE_CHECKED,
  Editable = ATSPI_STATE_EDITABLE,
  Enabled = ATSPI_STATE_ENABLED,
  Focusable = ATSPI_STATE_FOCUSABLE,
  Focused = ATSPI_STATE_FOCUSED,
  Resizable = ATSPI_STATE_RESIZABLE,
  Selectable = ATSPI_STATE_SELECTABLE,
  Selected = ATSPI_STATE_SELECTED,
  Sensitive = ATSPI_STATE_SENSITIVE,
  Showing = ATSPI_STATE_SHOWING,
  SingleLine = ATSPI_STATE_SINGLE_LINE,
  Visible = ATSPI_STATE_VISIBLE,
  Checkable = ATSPI_STATE_CHECKABLE,
};
using StateSet = std::uint64_t;
constexpr StateSet bit(State s) { return StateSet{1} << static_cast<unsigned>(s); }
// The state's name as events spell it ("focused").
const char* stateName(State s);

// The text of a field: what it shows (bullets for a password), the caret and the selection
// in characters (code points).
struct FieldText {
  std::string text;
  int selectionStart = 0, selectionEnd = 0;  // the caret at selectionEnd
  bool operator==(const FieldText&) const = default;
};

inline constexpr int kFrameId = 1;  // the window; nodes count from 2

struct Accessible {
  int id = 0;
  int parent = 0;  // 0 for the frame: its parent is the application
  std::vector<int> children;
  std::uint32_t role = role::Panel;
  std::string name;
  std::string accessibleId;  // the node's test tag
  StateSet states = 0;
  Rect bounds;  // window pixels
  std::optional<FieldText> text;
  bool editable = false;
  std::optional<std::string> action;  // the click's label ("" without one)
  std::optional<ProgressInfo> value;
  bool settable = false;  // the value can be set
  bool live = false;      // a polite or assertive live region
  bool assertive = false;
  int level = 0;  // a heading's level; 0 when not said
  // Within the nearest list around: the 1-based position and the list's whole count (0
  // when not known).
  int positionInSet = 0, setSize = 0;
};

// The object attributes a reader reads ("level", "posinset", "setsize", a live region's
// "live" and "container-live"), as key and value.
std::vector<std::pair<std::string, std::string>> attributesOf(const Accessible& a);

// One snapshot of a window: the frame first, then its nodes depth-first.
struct Snapshot {
  std::string title;
  Offset origin;  // where the window's content is on the screen, in pixels
  std::vector<Accessible> nodes;
  std::unordered_map<int, std::size_t> index;

  const Accessible* find(int id) const;
  // The deepest node at a window point, else the frame.
  const Accessible& at(Offset windowPoint) const;
};

// The ids of layout nodes: kept while the node lives and shows up in the snapshots.
class NodeIds {
 public:
  int of(const LayoutNode& node);
  // Forgets the nodes not seen since the last call.
  void sweep();

 private:
  struct Entry {
    int id;
    bool seen;
  };
  std::map<platform::base::WeakRef<LayoutNode>, Entry, platform::base::WeakRef<LayoutNode>::OwnerLess> ids_;
  int next_ = kFrameId + 1;
};

// The snapshot of a semantics tree (merged) in a window of windowPx with the given state.
Snapshot takeSnapshot(const SemanticsNode& root, NodeIds& ids, const std::string& title, Offset origin, Size windowPx,
                      bool active);

// The semantics node behind an id in a tree built with the same NodeIds, or nothing.
const SemanticsNode* findNode(const SemanticsNode& root, NodeIds& ids, int id);

struct Change {
  enum class Kind {
    ChildAdded,    // child at index of source
    ChildRemoved,  // child at index of source (before the change)
    NameChanged,   // text: the new name
    StateChanged,  // state turned on or off
    Focus,         // source took the focus
    TextInserted,  // text at offset (characters)
    TextRemoved,   // text at offset (characters)
    CaretMoved,    // offset
    ValueChanged,  //
    AttributesChanged,
    Announcement,  // text: what a live region says now
  };
  Kind kind;
  int source = 0;
  int child = 0;
  int index = 0;
  State state = State::Focused;
  bool on = false;
  int offset = 0;
  std::string text;
  bool operator==(const Change&) const = default;
};

// What a screen reader must hear to go from one snapshot to the next: children changes
// for the topmost added or removed nodes only (a subtree counts once), then names,
// states, text, values, attributes, focus and announcements.
std::vector<Change> changesBetween(const Snapshot& before, const Snapshot& after);
// What a screen reader must hear of the first snapshot: the window activated when it is the
// active one, and the focused node.
std::vector<Change> changesOnArrival(const Snapshot& first);

// The span [start, end) in characters of the unit of text around an offset, as the Text
// interface's GetTextAtOffset (its boundary types) and GetStringAtOffset (its granularities)
// answer: none is empty but at the text's end.
struct TextSpan {
  int start = 0, end = 0;
  bool operator==(const TextSpan&) const = default;
};
enum class TextBoundary { Char, WordStart, WordEnd, SentenceStart, SentenceEnd, LineStart, LineEnd };
enum class TextGranularity { Char, Word, Sentence, Line, Paragraph };
TextSpan textAtOffset(std::string_view text, int offset, TextBoundary unit);
TextSpan stringAtOffset(std::string_view text, int offset, TextGranularity unit);

}  // namespace talvora::ui::accessibility
