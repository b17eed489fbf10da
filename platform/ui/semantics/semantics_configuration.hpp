#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvora::ui {

enum class Role { Button, Checkbox, Switch, RadioButton, Tab, Image, Slider, ProgressIndicator, DropdownList };
enum class LiveRegion { Polite, Assertive };

const char* roleName(Role r);

// A determinate progress value; an indeterminate one has no current value.
struct ProgressInfo {
  std::optional<float> current;
  float min = 0, max = 1;
  bool operator==(const ProgressInfo&) const = default;
};

// A list or grid: how many rows and columns it holds in all, composed or not.
struct CollectionInfo {
  int rowCount = 0;
  int columnCount = 1;
  bool operator==(const CollectionInfo&) const = default;
};
// Where one item sits in the collection around it (0-based).
struct CollectionItemInfo {
  int rowIndex = 0;
  int columnIndex = 0;
  bool operator==(const CollectionItemInfo&) const = default;
};

// What one node tells assistive technology and tests about itself.
struct SemanticsConfiguration {
  std::vector<std::string> text;
  std::vector<std::string> contentDescription;
  std::optional<Role> role;
  bool disabled = false;
  std::optional<bool> selected;
  bool heading = false;
  int headingLevel = 0;  // 1 for the screen's title, 2 for its sections...; 0 when not said
  std::optional<LiveRegion> liveRegion;
  std::optional<std::string> editableText;
  // The selection (the caret when empty) in UTF-16 units of editableText.
  std::optional<std::pair<int, int>> textSelection;
  bool password = false;
  bool focused = false;
  bool hidden = false;  // cleared with nothing set: invisible to assistive technology
  // Names a pane (a sheet, a panel) that comes and goes as a whole; a reader says it as the
  // focus enters it.
  std::optional<std::string> paneTitle;
  // Holds the selectable items of one choice (the tabs of a row), as their group.
  bool selectableGroup = false;
  std::optional<ProgressInfo> progress;
  std::optional<CollectionInfo> collectionInfo;
  std::optional<CollectionItemInfo> collectionItemInfo;
  std::optional<std::string> testTag;
  std::function<bool()> onClick;
  std::optional<std::string> onClickLabel;
  std::function<bool(const std::string&)> setText;
  // Moves a range (progress) to the value, as the control itself would take it; false
  // when it takes none.
  std::function<bool(float)> setProgress;
  // Replaces [start, end) of editableText (UTF-16 units; a password's bullets stand for its
  // characters) with the text, the caret after it.
  std::function<bool(int start, int end, const std::string&)> replaceText;

  bool mergeDescendants = false;
  bool clearsDescendants = false;

  bool isEmpty() const;
  // Adds what other says on top of this (text and descriptions are appended).
  void mergeFrom(const SemanticsConfiguration& other);
};

// The helpers a semantics block calls, as in `semantics([](auto& s) { heading(s); })`.
inline void contentDescription(SemanticsConfiguration& s, std::string d) { s.contentDescription = {std::move(d)}; }
inline void heading(SemanticsConfiguration& s, int level = 0) {
  s.heading = true;
  s.headingLevel = level;
}
inline void liveRegion(SemanticsConfiguration& s, LiveRegion r = LiveRegion::Polite) { s.liveRegion = r; }
inline void role(SemanticsConfiguration& s, Role r) { s.role = r; }
inline void paneTitle(SemanticsConfiguration& s, std::string t) { s.paneTitle = std::move(t); }
inline void selectableGroup(SemanticsConfiguration& s) { s.selectableGroup = true; }
// Decoration, or a way out that the sheet's own buttons give: nothing of it is read.
inline void hideFromReaders(SemanticsConfiguration& s) { s.hidden = true; }
inline void disabled(SemanticsConfiguration& s) { s.disabled = true; }
inline void selected(SemanticsConfiguration& s, bool v) { s.selected = v; }
inline void password(SemanticsConfiguration& s) { s.password = true; }
inline void testTag(SemanticsConfiguration& s, std::string t) { s.testTag = std::move(t); }
inline void progress(SemanticsConfiguration& s, ProgressInfo p) { s.progress = p; }
inline void collectionInfo(SemanticsConfiguration& s, CollectionInfo c) { s.collectionInfo = c; }
inline void collectionItemInfo(SemanticsConfiguration& s, CollectionItemInfo i) { s.collectionItemInfo = i; }
inline void setProgress(SemanticsConfiguration& s, std::function<bool(float)> set) { s.setProgress = std::move(set); }

}  // namespace talvora::ui
