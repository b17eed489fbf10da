#pragma once
// Composing a creator screen under the app's theme in a locale, and the sample models.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "mobile/shared-ios/app/ui_models.hpp"
#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "mobile/shared-ios/theme/talvora_theme.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"
#include "tests/mobile/shared-ios/screens/creator/fake_creator_session.hpp"

namespace talvora::shared::ios::testing {

// The screen as the app shows it: on the theme's surface, in the locale's language and
// direction, with the light or dark scheme the harness asks for.
inline void showScreen(ui::testing::UiTest& test, std::function<void()> screen, std::string locale = "en") {
  test.setContent([screen = std::move(screen), locale = std::move(locale)] {
    TalvoraTheme([&] {
      ui::CompositionLocalProvider({ui::LocalLocale.provides(ui::Locale{locale}),
                                    ui::LocalLayoutDirection.provides(ui::layoutDirectionOf(locale))},
                                   [&] { ui::Surface({.modifier = ui::Modifier().fillMaxSize()}, [&] { screen(); }); });
    });
  });
}

// A test with the bundle's resources and a scripted session.
class CreatorScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::setResourceRoot(resources::bundleDirectory()); }
  void TearDown() override { ui::setResourceRoot({}); }

  FakeCreatorSession session;
};

// Bounds of a semantics node in dp.
inline ui::Rect dpBounds(const ui::SemanticsNode& node, float density) {
  return {node.bounds.left / density, node.bounds.top / density, node.bounds.right / density,
          node.bounds.bottom / density};
}

// Every node (unmerged) whose text is exactly text.
inline std::vector<ui::SemanticsNode> textNodes(ui::testing::UiTest& test, const std::string& text) {
  return test.allNodes(
      [&](const ui::SemanticsNode& n) { return n.config.text.size() == 1 && n.config.text.front() == text; }, false);
}

// Every text (unmerged) that starts with prefix.
inline std::vector<std::string> textsStartingWith(ui::testing::UiTest& test, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& n : test.allNodes([](const ui::SemanticsNode& n) { return !n.config.text.empty(); }, false)) {
    for (const auto& t : n.config.text) {
      if (t.rfind(prefix, 0) == 0) out.push_back(t);
    }
  }
  return out;
}

inline UiCreatorStory creatorStory(std::string id, std::string title, std::string tagline = "",
                                   std::string status = "draft", std::optional<std::int32_t> current = std::nullopt,
                                   std::optional<std::int32_t> latest = std::nullopt, std::int32_t completeness = 50) {
  return UiCreatorStory{.id = std::move(id),
                        .title = std::move(title),
                        .tagline = std::move(tagline),
                        .status = std::move(status),
                        .currentVersion = current,
                        .latestVersion = latest,
                        .completeness = completeness,
                        .cardArt = std::nullopt};
}

}  // namespace talvora::shared::ios::testing
