// The interface and the service speak the user's language from the same list: what the
// environment names, the texts show and every request asks for.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/network/ios_locale_provider.hpp"
#include "mobile/shared-ios/resources/res.hpp"
#include "platform/ui/resources/resources.hpp"
#include "tests/platform/host/scoped_environment.hpp"

namespace talvora::shared::ios {
namespace {

namespace ui = ::talvora::ui;

TEST(UserLanguage, TheInterfaceShowsTheLanguageTheServiceIsAskedFor) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> environment;
    const char* language;
    ui::LayoutDirection direction;
  };
  const std::vector<Case> cases = {
      {{{"LANGUAGE", "ar"}, {"LANG", "C.UTF-8"}}, "ar", ui::LayoutDirection::Rtl},
      {{{"LANGUAGE", "ja:de"}, {"LANG", "en_US.UTF-8"}}, "ja", ui::LayoutDirection::Ltr},
      {{{"LANGUAGE", "ar"}, {"LANG", "C"}}, "en", ui::LayoutDirection::Ltr},
      {{{"LC_ALL", "fr_FR.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "es_ES"}}, "fr", ui::LayoutDirection::Ltr},
      {{{"LANGUAGE", "ur_PK:en"}, {"LANG", "de_DE.UTF-8"}}, "ur", ui::LayoutDirection::Rtl},
  };
  const ui::StringResource& signIn = resources::Res::string::action_sign_in();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const talvora::testing::ScopedEnvironment environment({"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}, c.environment);
    const std::string asked = core::network::IosLocaleProvider().languageTag();
    EXPECT_EQ(asked, c.language);
    const std::string shown = ui::deviceLocaleTag();
    EXPECT_EQ(ui::getString(signIn, shown), ui::getString(signIn, asked));
    EXPECT_EQ(ui::layoutDirectionOf(shown), c.direction);
  }
  // The texts differ between the languages, so the comparison above says something.
  EXPECT_NE(ui::getString(signIn, "ar"), ui::getString(signIn, "en"));
  EXPECT_NE(ui::getString(signIn, "ja"), ui::getString(signIn, "en"));
}

}  // namespace
}  // namespace talvora::shared::ios
