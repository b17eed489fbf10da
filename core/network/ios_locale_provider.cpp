/*
 * Chooses the app's language code from the host's first preferred tag. The tag is brought to one
 * spelling, split at its dashes and looked up in ever shorter prefixes, among the supported codes
 * and then the aliases, with the default code as the last resort.
 */
#include "core/network/ios_locale_provider.hpp"

#include "core/common/talvora_locale_codes.hpp"
#include "platform/host/preferred_languages.hpp"
#include "platform/text/case.hpp"
#include "platform/text/whitespace.hpp"

namespace talvora::core::network {

using common::TalvoraLocaleCodes;

IosLocaleProvider::IosLocaleProvider() : IosLocaleProvider([] { return platform::host::preferredLanguages(); }) {}

IosLocaleProvider::IosLocaleProvider(PreferredLanguages preferredLanguages)
    : preferredLanguages_(std::move(preferredLanguages)) {}

std::string IosLocaleProvider::languageTag() const {
  // Calling an empty std::function would throw, so a missing source counts as an empty list.
  const auto languages = preferredLanguages_ ? preferredLanguages_() : std::vector<std::string>{};
  if (languages.empty()) return TalvoraLocaleCodes::defaultCode();
  // Later languages are not tried, even when the first one is unsupported.
  return codeFor(languages.front());
}

std::string IosLocaleProvider::codeFor(const std::string& tag) {
  namespace text = platform::text;
  if (text::isBlank(tag, text::kUnicodeWhiteSpace)) return TalvoraLocaleCodes::defaultCode();
  std::string normalized(text::trim(tag, text::kUnicodeWhiteSpace));
  for (auto& c : normalized) {
    if (c == '_') c = '-';
  }
  normalized = text::toLowerUnicode(normalized);
  std::vector<std::string> parts;
  std::string_view rest = normalized;
  // The piece after the last dash is stored before the loop ends, so parts holds at least one
  // entry and parts[0] below is valid.
  for (;;) {
    const auto dash = rest.find('-');
    parts.emplace_back(rest.substr(0, dash));
    if (dash == std::string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }
  const auto& codes = TalvoraLocaleCodes::codesByLowerCase();
  const auto& aliases = TalvoraLocaleCodes::aliases();
  // Longest prefix first, so a specific match wins over a general one: "zh_Hant_TW" tries
  // "zh-hant-tw", "zh-hant", then "zh".
  for (std::size_t n = parts.size(); n >= 1; --n) {
    std::string candidate = parts[0];
    for (std::size_t i = 1; i < n; ++i) candidate += "-" + parts[i];
    if (auto code = codes.find(candidate); code != codes.end()) return code->second;
    if (auto alias = aliases.find(candidate); alias != aliases.end()) {
      // The alias target is lowercased to fit the keys of codes; if it is not among them, the
      // search goes on with a shorter prefix.
      if (auto code = codes.find(text::toLowerUnicode(alias->second)); code != codes.end()) return code->second;
    }
  }
  return TalvoraLocaleCodes::defaultCode();
}

}  // namespace talvora::core::network
