/*
 * Composes the signed-in home with a fake session and recorded screens, and lets a test drive it
 * from outside. show() comes first, since it sets the content; after that, writing to the route,
 * foreground, background or homeShown_ state makes the home compose again with the new value. The
 * helpers that act wait for the UI to be idle, so situation() and shows() can be read straight
 * after them.
 */
#pragma once
// The signed-in home over recording screens on virtual time, with the router's three values
// as state the test changes, and a summary of what a person sees.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fake_app_session.hpp"
#include "mobile/shared-ios/root/app_home.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"
#include "recording_screens.hpp"

namespace talvora::shared::ios::testing {

class HomeFixture : public ::testing::Test {
 protected:
  void show(TalvoraAppRole role, std::optional<std::string> route = std::nullopt,
            TalvoraEnvironment environment = TalvoraEnvironment::STAGING) {
    role_ = role;
    route_.setValue(std::move(route));
    // Role and environment are captured by value because this content runs again long after show()
    // has returned.
    test_.setContent([this, role, environment] {
      ui::CompositionLocalProvider({LocalAppScreens.provides(&screens_)}, [&] {
        if (homeShown_.value())
          AppHome(role, environment, session_, route_.value(), foreground_.value(), background_.value());
      });
    });
    test_.waitForIdle();
  }
  void setRoute(std::optional<std::string> route) {
    route_.setValue(std::move(route));
    test_.waitForIdle();
  }
  void click(const std::string& text) {
    test_.onNodeWithText(text).performClick();
    test_.waitForIdle();
  }
  bool shows(const std::string& text) { return test_.onNodeWithText(text).exists(); }

  // "header back tabs | <screen>": the parts of the home on screen and the content's name.
  std::string situation() {
    // A reader on the discover tab gives "header tabs | discover"; with none of the parts and no
    // screen on show the result is just "|".
    std::string s;
    if (shows(role_ == TalvoraAppRole::READER ? "Talvora" : "Talvora Studio")) s += "header ";
    if (shows("Back")) s += "back ";
    if (shows(role_ == TalvoraAppRole::READER ? "Library" : "Worlds")) s += "tabs ";
    s += "|";
    for (const auto& node : test_.allNodes([](const ui::SemanticsNode& n) { return !n.config.text.empty(); })) {
      const std::string& t = node.config.text.front();
      // rfind from position 0 is a prefix test, and 7 is the length of "screen ".
      if (t.rfind("screen ", 0) == 0) s += " " + t.substr(7);
    }
    return s;
  }
  int builds(const std::string& screen) { return recorded_.builds[screen]; }

  ui::testing::UiTest test_;
  FakeAppSession session_;
  RecordingScreens recorded_;
  // Must stay below recorded_, which it is built from: members are initialised in the order they
  // are declared.
  AppScreens screens_ = recorded_.screens();
  TalvoraAppRole role_ = TalvoraAppRole::READER;
  ui::MutableState<std::optional<std::string>> route_ = ui::mutableStateOf(std::optional<std::string>());
  ui::MutableState<std::int64_t> foreground_ = ui::mutableStateOf(std::int64_t{0});
  ui::MutableState<std::int64_t> background_ = ui::mutableStateOf(std::int64_t{0});
  ui::MutableState<bool> homeShown_ = ui::mutableStateOf(true);
};

}  // namespace talvora::shared::ios::testing
