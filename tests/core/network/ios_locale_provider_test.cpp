/*
 * Runs a table of preferred-language lists through the provider and compares the single code each
 * one yields.
 */
#include "core/network/ios_locale_provider.hpp"

#include <gtest/gtest.h>

namespace talvora::core::network {
namespace {

TEST(IosLocaleProvider, MapsTheFirstPreferredLanguageOntoASupportedCode) {
  // Letter case, outer blanks and the choice of - or _ do not matter. Chinese tags give zh-Hans
  // whatever their script or region. Only the first entry counts: {"xx", "de"} gives en, the
  // fallback, and not de.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"zh_Hant_TW"}, "zh-Hans"},
      {{"pt-BR"}, "pt"},
      {{"fr-CA"}, "fr"},
      {{"sv-SE"}, "en"},
      {{"ZH-hans"}, "zh-Hans"},
      {{" de_DE "}, "de"},
      {{"zh_TW"}, "zh-Hans"},
      {{"pcm_NG"}, "pcm"},
      {{"  "}, "en"},
      {{}, "en"},
      {{"xx", "de"}, "en"},
      {{"C"}, "en"},
      {{"pt_BR"}, "pt"},
      {{"en-GB"}, "en"},
      {{"zh-Hant-TW"}, "zh-Hans"},
      {{"zh-Hans-CN"}, "zh-Hans"},
      {{"ZH_cn"}, "zh-Hans"},
      {{"sr-Latn-RS"}, "sr"},
      {{"pcm-NG"}, "pcm"},
      {{"fil-PH"}, "en"},
      {{"zh-MO"}, "zh-Hans"},
      {{"fr", "de"}, "fr"},
      {{"-"}, "en"},
      {{"de--x"}, "de"},
  };
  for (const auto& [languages, code] : cases) {
    IosLocaleProvider provider([languages = languages] { return languages; });
    EXPECT_EQ(provider.languageTag(), code) << (languages.empty() ? "(none)" : languages.front());
  }
}

}  // namespace
}  // namespace talvora::core::network
