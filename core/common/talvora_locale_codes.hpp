#pragma once
// The fixed table of language codes the service supports. Look a candidate up lower-cased
// in codesByLowerCase() first; failing that in aliases(), whose value is then looked up
// lower-cased in codesByLowerCase().

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace talvora::core::common {

using LocaleCodeMap = std::map<std::string, std::string, std::less<>>;

struct TalvoraLocaleCodes {
  static const std::string& defaultCode();                  // "en"
  static const std::vector<std::string>& supportedCodes();  // the 22 codes, in order
  static const LocaleCodeMap& aliases();                    // lower-case tag -> code
  static const LocaleCodeMap& codesByLowerCase();           // lower-cased code -> code
};

}  // namespace talvora::core::common
