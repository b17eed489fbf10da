// The pictures a screen reader gets of the semantics tree, and the events between two of
// them, on the headless harness.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/ui/accessibility/accessible_tree.hpp"
#include "platform/ui/accessibility/characters.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::ui::accessibility {
namespace {

using testing::UiTest;

void Themed(Content content) {
  MaterialTheme(ColorScheme::baselineLight(), Typography::baseline(), Shapes{},
                [&] { Surface({.modifier = Modifier().fillMaxSize()}, content); });
}

struct Screen {
  UiTest t;
  Ids ids;
  MutableState<std::string> email = mutableStateOf(std::string());
  MutableState<std::string> secret = mutableStateOf(std::string());
  MutableState<std::optional<std::string>> notice = mutableStateOf(std::optional<std::string>());
  MutableState<bool> extras = mutableStateOf(true);
  int submits = 0;

  Screen() {
    t.setContent([this] {
      Themed([this] {
        Column(
            {.modifier = Modifier().fillMaxSize().padding(16_dp), .verticalArrangement = Arrangement::spacedBy(8_dp)},
            [this] {
              Text("Welcome back", {.modifier = Modifier().semantics([](SemanticsConfiguration& s) { heading(s); })});
              OutlinedTextField(
                  email.value(), [this](const std::string& v) { email.setValue(v); },
                  {.modifier = Modifier().fillMaxWidth(), .label = std::string("Email"), .singleLine = true});
              OutlinedTextField(secret.value(), [this](const std::string& v) { secret.setValue(v); },
                                {.modifier = Modifier().fillMaxWidth(),
                                 .label = std::string("Password"),
                                 .singleLine = true,
                                 .password = true});
              if (notice.value()) {
                Text(*notice.value(),
                     {.modifier = Modifier().semantics([](SemanticsConfiguration& s) { liveRegion(s); })});
              }
              Button([this] { ++submits; }, {.enabled = !email.value().empty()}, [] { Text("Sign in"); });
              if (extras.value()) {
                Column(Modifier().testTag("extras"), [] {
                  TextButton([] {}, [] { Text("Register"); });
                  TextButton([] {}, [] { Text("Forgot password"); });
                });
              }
              Box(Modifier().clearAndSetSemantics([](SemanticsConfiguration&) {}), [] { Text("decoration"); });
            });
      });
    });
  }

  Picture picture() { return takePicture(t.semanticsRoot(), ids, "Talvora", {100, 50}, {390, 844}, true); }
};

const Accessible* named(const Picture& p, const std::string& name) {
  for (const Accessible& a : p.nodes)
    if (a.name == name) return &a;
  return nullptr;
}

bool has(const Accessible& a, State s) { return (a.states & bit(s)) != 0; }

TEST(AccessibleTree, RolesNamesStatesAndActionsOfASignInPanel) {
  Screen s;
  const Picture p = s.picture();
  ASSERT_FALSE(p.nodes.empty());
  const Accessible& frame = p.nodes.front();
  EXPECT_EQ(frame.id, kFrameId);
  EXPECT_EQ(frame.role, role::Frame);
  EXPECT_EQ(frame.name, "Talvora");
  EXPECT_TRUE(has(frame, State::Active));

  const Accessible* heading = named(p, "Welcome back");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->role, role::Heading);

  // The fields carry their labels' text as their names; the labels are not read twice.
  const Accessible* email = named(p, "Email");
  const Accessible* password = named(p, "Password");
  ASSERT_NE(email, nullptr);
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(email->role, role::Entry);
  EXPECT_EQ(password->role, role::PasswordText);
  ASSERT_TRUE(email->text && password->text);
  EXPECT_TRUE(email->editable && has(*email, State::Editable) && has(*email, State::Focusable));
  EXPECT_EQ(std::count_if(p.nodes.begin(), p.nodes.end(), [](const Accessible& a) { return a.name == "Email"; }), 1);

  const Accessible* submit = named(p, "Sign in");
  ASSERT_NE(submit, nullptr);
  EXPECT_EQ(submit->role, role::PushButton);
  EXPECT_TRUE(submit->action.has_value());
  EXPECT_FALSE(has(*submit, State::Enabled) || has(*submit, State::Sensitive));  // no e-mail yet
  const Accessible* reg = named(p, "Register");
  ASSERT_NE(reg, nullptr);
  EXPECT_TRUE(has(*reg, State::Enabled) && has(*reg, State::Sensitive) && has(*reg, State::Showing));

  // Hidden nodes are absent; every node is found under its parent.
  EXPECT_EQ(named(p, "decoration"), nullptr);
  for (const Accessible& a : p.nodes) {
    if (a.id == kFrameId) continue;
    const Accessible* parent = p.find(a.parent);
    ASSERT_NE(parent, nullptr);
    EXPECT_NE(std::find(parent->children.begin(), parent->children.end(), a.id), parent->children.end());
  }
  // A point in the button finds the button.
  const Offset centre{(submit->bounds.left + submit->bounds.right) / 2,
                      (submit->bounds.top + submit->bounds.bottom) / 2};
  EXPECT_EQ(p.at(centre).id, submit->id);
}

TEST(AccessibleTree, APasswordIsReadAsBulletsAndEditedThroughTheTree) {
  Screen s;
  Picture before = s.picture();
  const int id = named(before, "Password")->id;
  // What a reader types goes to the field through the tree, never back out of it.
  const SemanticsNode root = s.t.semanticsRoot();
  const SemanticsNode* field = findNode(root, s.ids, id);
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(field->config.replaceText);
  EXPECT_TRUE(field->config.replaceText(0, 0, "hunter22"));
  s.t.waitForIdle();
  EXPECT_EQ(s.secret.peek(), "hunter22");
  const Picture after = s.picture();
  const Accessible* password = after.find(id);
  ASSERT_NE(password, nullptr);
  ASSERT_TRUE(password->text);
  EXPECT_EQ(password->text->text, "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
  EXPECT_EQ(password->text->selectionEnd, 8);
  const auto changes = changesBetween(before, after);
  for (const Change& c : changes) EXPECT_EQ(c.text.find("hunter"), std::string::npos);
  EXPECT_NE(std::find(changes.begin(), changes.end(),
                      Change{.kind = Change::Kind::TextInserted,
                             .source = id,
                             .offset = 0,
                             .text = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"}),
            changes.end());

  // A range replaced in the middle: characters of the shown text stand for the secret's.
  const SemanticsNode again = s.t.semanticsRoot();
  ASSERT_TRUE(findNode(again, s.ids, id)->config.replaceText(2, 6, "XY"));
  s.t.waitForIdle();
  EXPECT_EQ(s.secret.peek(), "huXY22");
}

TEST(AccessibleTree, ChangesComeOncePerSubtreeWithAnnouncementsOfLiveRegions) {
  Screen s;
  Picture before = s.picture();
  const int column = before.find(named(before, "Register")->parent)->id;
  s.notice.setValue("Check your inbox");
  s.extras.setValue(false);
  s.email.setValue("ann@example.com");
  s.t.waitForIdle();
  const Picture after = s.picture();
  const auto changes = changesBetween(before, after);
  auto count = [&](Change::Kind k) {
    return std::count_if(changes.begin(), changes.end(), [&](const Change& c) { return c.kind == k; });
  };
  // The column of two buttons goes as one; the notice comes as one and is announced.
  EXPECT_EQ(count(Change::Kind::ChildRemoved), 1);
  EXPECT_EQ(count(Change::Kind::ChildAdded), 1);
  const auto removed = std::find_if(changes.begin(), changes.end(),
                                    [](const Change& c) { return c.kind == Change::Kind::ChildRemoved; });
  EXPECT_EQ(removed->child, column);
  const Accessible* notice = named(after, "Check your inbox");
  ASSERT_NE(notice, nullptr);
  EXPECT_NE(std::find(changes.begin(), changes.end(),
                      Change{.kind = Change::Kind::Announcement, .source = notice->id, .text = "Check your inbox"}),
            changes.end());
  // The submit button kept its id and turned enabled.
  const int submit = named(after, "Sign in")->id;
  EXPECT_EQ(named(before, "Sign in")->id, submit);
  EXPECT_NE(
      std::find(changes.begin(), changes.end(),
                Change{.kind = Change::Kind::StateChanged, .source = submit, .state = State::Enabled, .on = true}),
      changes.end());
  const Accessible* email = named(after, "Email");
  EXPECT_NE(
      std::find(
          changes.begin(), changes.end(),
          Change{.kind = Change::Kind::TextInserted, .source = email->id, .offset = 0, .text = "ann@example.com"}),
      changes.end());
  // Nothing changed, nothing said.
  EXPECT_TRUE(changesBetween(after, s.picture()).empty());
}

TEST(AccessibleTree, CharacterOffsetsCountCodePoints) {
  const std::string text = "a\u00E9\U0001F600b";  // 1 + 1 + 2 + 1 UTF-16 units
  EXPECT_EQ(characterCount(text), 4);
  EXPECT_EQ(characterSpan(text, 1, 3), "\u00E9\U0001F600");
  EXPECT_EQ(characterSpan(text, 2, -1), "\U0001F600b");
  EXPECT_EQ(characterSpan(text, 5, 9), "");
  const int units[] = {0, 1, 2, 4, 5};
  for (int chars = 0; chars <= 4; ++chars) {
    EXPECT_EQ(utf16OffsetOfCharacter(text, chars), units[chars]);
    EXPECT_EQ(characterOffsetOfUtf16(text, units[chars]), chars);
  }
}

}  // namespace
}  // namespace talvora::ui::accessibility
