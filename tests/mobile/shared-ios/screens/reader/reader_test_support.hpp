#pragma once
// What the reader screen tests share: the resource bundle, the app theme in a chosen
// language and scheme, the sample stories and sessions, and finding and driving what the
// screens show.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mobile/shared-ios/app/ui_models.hpp"
#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "mobile/shared-ios/theme/talvora_theme.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::shared::ios::testing {

inline UiStory story(std::string id, std::string title, std::string tagline = "",
                     std::optional<std::string> creator = std::nullopt, std::optional<std::string> genre = std::nullopt,
                     std::optional<double> rating = std::nullopt, std::optional<std::int32_t> plays = std::nullopt) {
  return UiStory{.id = std::move(id),
                 .title = std::move(title),
                 .tagline = std::move(tagline),
                 .synopsis = "",
                 .creatorName = std::move(creator),
                 .genre = std::move(genre),
                 .rating = rating,
                 .playCount = plays};
}

inline std::vector<UiStory> sampleStories() {
  return {
      story("harbour-lights", "Harbour Lights", "A lighthouse keeper hears the sea answer back.", "Mara Quill",
            "Mystery", 4.5, 12),
      story("glass-orchard", "The Glass Orchard", "Every fruit holds a memory.", "Ilya Brand", "Fantasy", 4.0, 1204567),
      story("night-train", "  Night Train  ", "", std::nullopt, std::nullopt, 3.256, std::nullopt)};
}

inline std::vector<UiSession> sampleSessions() {
  return {UiSession{.id = "s-1", .title = "Harbour Lights", .status = "active", .started = true},
          UiSession{.id = "s-2", .title = " ", .status = "paused", .started = false},
          UiSession{.id = "s-3", .title = "The Glass Orchard", .status = "waiting", .started = true},
          UiSession{.id = "s-4", .title = "Night Train", .status = "mystery", .started = false}};
}

class ReaderUiTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::setResourceRoot(resources::bundleDirectory()); }
  void TearDown() override { ui::setResourceRoot({}); }

  // Shows content under the app theme, in the language of locale_ and laid out in its
  // direction, in the scheme of dark_. Each call starts afresh: nothing of the last
  // content's state stays.
  void show(std::function<void()> content) {
    content_ = std::move(content);
    const int shown = ++shown_;
    test.setContent([this, shown] {
      const std::string tag = locale_.value();
      ui::CompositionLocalProvider(
          {ui::LocalLocale.provides(ui::Locale{tag}), ui::LocalLayoutDirection.provides(ui::layoutDirectionOf(tag))},
          [&] {
            // On the scheme's background, as the app's root lays every screen.
            TalvoraTheme(dark_.value(), [&] {
              ui::Surface({.modifier = ui::Modifier().fillMaxSize(), .color = ui::theme::colorScheme().background},
                          [&] { ui::key(shown, [&] { content_(); }); });
            });
          });
    });
    test.waitForIdle();
  }
  void setLocale(std::string tag) {
    locale_.setValue(std::move(tag));
    test.waitForIdle();
  }
  void setDark(bool dark) {
    dark_.setValue(dark);
    test.waitForIdle();
  }

  bool shows(const std::string& text) { return test.onNodeWithText(text).exists(); }
  bool spinner() { return test.onNodeWithRole(ui::Role::ProgressIndicator).exists(); }
  int count(const std::string& text) {
    return static_cast<int>(
        test.allNodes([&](const ui::SemanticsNode& n) { return !n.config.text.empty() && n.config.text[0] == text; },
                      false)
            .size());
  }
  // Texts on screen, in tree order, from the unmerged tree.
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& n : test.allNodes([](const ui::SemanticsNode& n) { return !n.config.text.empty(); }, false))
      out.push_back(n.config.text.front());
    return out;
  }
  ui::testing::NodeHandle field() {
    return test.onNode([](const ui::SemanticsNode& n) { return n.config.editableText.has_value(); }, "a text field");
  }
  // Replaces the field's whole text, as a person selecting all and typing would.
  void typeInField(const std::string& text) {
    auto f = field();
    f.performKey({ui::Key::A, false, true});
    if (text.empty())
      f.performKey({ui::Key::Backspace});
    else
      f.performTextInput(text);
  }
  void click(const std::string& text) { test.onNodeWithText(text).performClick(); }
  // Two taps on the node before any frame, as a quick double tap within one frame lands.
  void doubleTapInOneFrame(const std::string& text) {
    const ui::Rect b = test.onNodeWithText(text).node().bounds;
    const ui::Offset centre{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
    auto& input = test.composition().input();
    for (int i = 0; i < 2; ++i) {
      input.pointerDown(centre);
      input.pointerUp(centre);
    }
    test.waitForIdle();
  }

  ui::testing::UiTest test;
  ui::MutableState<std::string> locale_ = ui::mutableStateOf(std::string("en"));
  ui::MutableState<bool> dark_ = ui::mutableStateOf(false);
  std::function<void()> content_;
  int shown_ = 0;
};

}  // namespace talvora::shared::ios::testing
