#pragma once
// A screen composed under the app theme in the headless harness, with the bundle's
// resources, a fake app session and helpers that find fields by their label.

#include <functional>
#include <string>

#include "fake_app_session.hpp"
#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "mobile/shared-ios/theme/talvora_theme.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::shared::ios::testing {

struct Look {
  ui::Dp width{390}, height{844};
  bool dark = false;
  std::string locale = "en";
  float density = 3;
};

class ScreenFixture {
 public:
  explicit ScreenFixture(Look look = {})
      : look_(look), t({.width = look.width, .height = look.height, .density = look.density, .darkTheme = look.dark}) {
    ui::setResourceRoot(resources::bundleDirectory());
  }
  ~ScreenFixture() { ui::setResourceRoot({}); }

  void show(std::function<void()> screen) {
    t.setContent([this, screen = std::move(screen)] {
      ui::CompositionLocalProvider({ui::LocalLocale.provides(ui::Locale{look_.locale}),
                                    ui::LocalLayoutDirection.provides(ui::layoutDirectionOf(look_.locale))},
                                   [&] {
                                     // On the surface the app root puts under every screen.
                                     TalvoraTheme(look_.dark, [&] {
                                       ui::Surface({.modifier = ui::Modifier().fillMaxSize()}, [&] { screen(); });
                                     });
                                   });
    });
    t.waitForIdle();
  }

  // The text field whose label is label.
  ui::testing::NodeHandle field(const std::string& label) {
    return t.onNode(
        [label](const ui::SemanticsNode& n) {
          return n.config.editableText && !n.config.text.empty() && n.config.text.front() == label;
        },
        "field " + label);
  }
  // Types into a field through the input method; false when the field takes no input.
  bool type(const std::string& label, const std::string& text) {
    try {
      field(label).performTextInput(text);
    } catch (const ui::testing::AssertionError&) {
      return false;
    }
    return true;
  }
  ui::testing::NodeHandle button(const std::string& label) {
    return t.onNode(
        [label](const ui::SemanticsNode& n) {
          return n.config.role == ui::Role::Button && n.config.text.size() == 1 && n.config.text.front() == label;
        },
        "button " + label);
  }
  void click(const std::string& label) {
    button(label).performClick();
    t.waitForIdle();
  }
  std::string snapshot(const std::string& name) {
    return t.saveSnapshot(name + "_" + std::to_string(static_cast<int>(look_.width.value)) + "x" +
                          std::to_string(static_cast<int>(look_.height.value)) + (look_.dark ? "_dark_" : "_light_") +
                          look_.locale);
  }

  Look look_;
  ui::testing::UiTest t;
  FakeAppSession session;
};

}  // namespace talvora::shared::ios::testing
