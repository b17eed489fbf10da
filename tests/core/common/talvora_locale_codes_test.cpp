/*
 * Checks the locale tables: the ordered list of supported codes, the map from lower-case form to
 * the code's proper spelling, and the aliases. The two maps are meant to be searched with
 * lower-case keys, and a hit in either gives a code from the supported list.
 */
#include "core/common/talvora_locale_codes.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace talvora::core::common {
namespace {

TEST(TalvoraLocaleCodes, HoldsTheSupportedCodesInOrder) {
  EXPECT_EQ(TalvoraLocaleCodes::defaultCode(), "en");
  EXPECT_EQ(TalvoraLocaleCodes::supportedCodes(),
            (std::vector<std::string>{"en", "ar",  "bn", "de", "es", "fr", "hi", "id", "it", "ja", "mr",
                                      "nl", "pcm", "pl", "pt", "ro", "sr", "tr", "uk", "ur", "vi", "zh-Hans"}));
  // One entry for each of the 22 codes listed above, so a new code has to be added to the list and
  // this count together.
  EXPECT_EQ(TalvoraLocaleCodes::codesByLowerCase().size(), 22u);
  EXPECT_EQ(TalvoraLocaleCodes::aliases().size(), 8u);
  for (const auto& [lower, code] : TalvoraLocaleCodes::codesByLowerCase()) {
    EXPECT_NE(std::find(TalvoraLocaleCodes::supportedCodes().begin(), TalvoraLocaleCodes::supportedCodes().end(), code),
              TalvoraLocaleCodes::supportedCodes().end());
  }
}

TEST(TalvoraLocaleCodes, AliasesLeadToSupportedCodesAndNeverShadowThem) {
  const LocaleCodeMap& codes = TalvoraLocaleCodes::codesByLowerCase();
  for (const auto& [alias, code] : TalvoraLocaleCodes::aliases()) {
    // If an alias were also a key here, the answer would depend on which map a caller searched
    // first.
    EXPECT_EQ(codes.count(alias), 0u) << alias;
    EXPECT_EQ(code, "zh-Hans") << alias;
  }
  EXPECT_EQ(codes.find("zh-hans")->second, "zh-Hans");
  EXPECT_EQ(codes.find("zh-Hans"), codes.end());  // keys are lower-case
  EXPECT_EQ(codes.find("pcm")->second, "pcm");
  EXPECT_EQ(TalvoraLocaleCodes::aliases().find("zh-tw")->second, "zh-Hans");
}

}  // namespace
}  // namespace talvora::core::common
