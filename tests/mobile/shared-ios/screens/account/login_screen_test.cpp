#include "mobile/shared-ios/screens/account/login_screen.hpp"

#include <gtest/gtest.h>

#include <iostream>

#include "fake_app_session.hpp"
#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "mobile/shared-ios/theme/talvora_theme.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::shared::ios {
namespace {

using ui::testing::UiTest;

TEST(LoginScreenProbe, Tree) {
  ui::setResourceRoot(resources::bundleDirectory());
  UiTest t;
  testing::FakeAppSession session;
  t.setContent([&] {
    TalvoraTheme(false, [&] { LoginScreen(TalvoraAppRole::READER, false, session); });
  });
  std::cout << t.semanticsTree() << std::endl;
  t.saveSnapshot("probe_landing");
  t.onNodeWithText("Register").performClick();
  std::cout << t.semanticsTree() << std::endl;
  t.saveSnapshot("probe_register");
}

}  // namespace
}  // namespace talvora::shared::ios
