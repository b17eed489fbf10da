/*
 * Holds the supported language codes and two lookup tables that lead from a lower-case tag to a
 * code in its exact spelling. codesByLowerCase is derived from supportedCodes, so a code added
 * there appears in both; aliases is a separate list whose values must be supported codes.
 */
#include "core/common/talvora_locale_codes.hpp"

#include "platform/text/case.hpp"

namespace talvora::core::common {

// Function-local statics: built on first use, shared, thread-safe to initialise.

const std::string& TalvoraLocaleCodes::defaultCode() {
  static const std::string code = "en";
  return code;
}

const std::vector<std::string>& TalvoraLocaleCodes::supportedCodes() {
  static const std::vector<std::string> codes = {"en", "ar", "bn", "de", "es",  "fr",     "hi", "id",
                                                 "it", "ja", "mr", "nl", "pcm", "pl",     "pt", "ro",
                                                 "sr", "tr", "uk", "ur", "vi",  "zh-Hans"};
  return codes;
}

const LocaleCodeMap& TalvoraLocaleCodes::aliases() {
  // Traditional-script tags map to the one Chinese code the service offers, too.
  static const LocaleCodeMap table = {{"zh", "zh-Hans"},    {"zh-cn", "zh-Hans"},   {"zh-sg", "zh-Hans"},
                                      {"zh-my", "zh-Hans"}, {"zh-hant", "zh-Hans"}, {"zh-tw", "zh-Hans"},
                                      {"zh-hk", "zh-Hans"}, {"zh-mo", "zh-Hans"}};
  return table;
}

const LocaleCodeMap& TalvoraLocaleCodes::codesByLowerCase() {
  static const LocaleCodeMap table = [] {
    LocaleCodeMap map;
    // "zh-Hans" is stored under "zh-hans", so the alias "zh-tw" gives "zh-Hans", which lower-cased
    // finds this entry.
    for (const std::string& code : supportedCodes()) map.emplace(platform::text::toLowerAscii(code), code);
    return map;
  }();
  return table;
}

}  // namespace talvora::core::common
