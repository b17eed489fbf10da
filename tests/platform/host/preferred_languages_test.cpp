/*
 * Checks how the preferred languages and the current locale are worked out from environment
 * variables. The functions under test take a lookup callback, so each case passes a map instead of
 * changing the process's environment; a name absent from the map reads as unset, which differs
 * from one set to an empty string.
 */
#include "platform/host/preferred_languages.hpp"

#include <gtest/gtest.h>

#include <map>

namespace talvora::platform::host {
namespace {

std::vector<std::string> languagesOf(std::map<std::string, std::string> env) {
  return preferredLanguages([&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
}

TEST(PreferredLanguages, LanguageListFirstThenTheLocaleVariablesWithoutEncodingOrModifier) {
  // The empty entry in "fr::de" is dropped, and the locale variables follow in the order LC_ALL,
  // LC_MESSAGES, LANG.
  EXPECT_EQ(languagesOf({{"LANGUAGE", "pt_BR:fr::de"},
                         {"LC_ALL", "sv_SE.UTF-8"},
                         {"LC_MESSAGES", "nl_NL@euro"},
                         {"LANG", "en_US.ISO-8859-1@mod"}}),
            (std::vector<std::string>{"pt_BR", "fr", "de", "sv_SE", "nl_NL", "en_US"}));
  EXPECT_EQ(languagesOf({{"LANG", "zh_Hant_TW.UTF-8"}}), (std::vector<std::string>{"zh_Hant_TW"}));
  // Cutting the encoding from ".UTF-8" leaves nothing, so it adds no entry.
  EXPECT_EQ(languagesOf({{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LANG", ".UTF-8"}}), std::vector<std::string>{});
  EXPECT_EQ(languagesOf({}), std::vector<std::string>{});
}

// As message catalogues read it: the language list counts under any locale but the plain
// "C" one (or none), whose users ask for the untranslated texts.
TEST(PreferredLanguages, TheLanguageListIsLeftOutUnderThePlainLocaleOnly) {
  // "C.UTF-8" is not the plain locale, so "ar" stays, although the name is then shortened to "C".
  EXPECT_EQ(languagesOf({{"LANGUAGE", "ar"}, {"LANG", "C.UTF-8"}}), (std::vector<std::string>{"ar", "C"}));
  EXPECT_EQ(languagesOf({{"LANGUAGE", "ar"}, {"LANG", "C"}}), std::vector<std::string>{"C"});
  // LC_ALL decides here, and POSIX counts as the plain locale; LANG still adds its own language.
  EXPECT_EQ(languagesOf({{"LANGUAGE", "ar:fr"}, {"LC_ALL", "POSIX"}, {"LANG", "de_DE.UTF-8"}}),
            (std::vector<std::string>{"POSIX", "de_DE"}));
  // An empty LC_ALL is passed over, so the "C" of LC_MESSAGES decides.
  EXPECT_EQ(languagesOf({{"LANGUAGE", "ja"}, {"LC_ALL", ""}, {"LC_MESSAGES", "C"}, {"LANG", "de_DE"}}),
            (std::vector<std::string>{"C", "de_DE"}));
  EXPECT_EQ(languagesOf({{"LANGUAGE", "ja"}}), std::vector<std::string>{});
}

TEST(CurrentLocale, TheFirstSetLocaleVariableWithoutEncodingOrModifier) {
  auto localeOf = [](std::map<std::string, std::string> env) {
    return currentLocale([&](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
  };
  // The language list is a preference, not the locale the process runs in.
  EXPECT_EQ(localeOf({{"LANGUAGE", "fr"}, {"LC_MESSAGES", "pt_BR.UTF-8"}, {"LANG", "de_DE"}}), "pt_BR");
  EXPECT_EQ(localeOf({{"LC_ALL", ""}, {"LANG", "sr_RS@latin"}}), "sr_RS");
  EXPECT_EQ(localeOf({{"LC_ALL", "ar_EG.UTF-8"}, {"LANG", "en_US"}}), "ar_EG");
  EXPECT_EQ(localeOf({{"LANGUAGE", "fr"}}), std::nullopt);
}

}  // namespace
}  // namespace talvora::platform::host
