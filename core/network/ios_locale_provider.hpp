#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/common/locale_provider.hpp"

namespace talvora::core::network {

// The app's locale provider: maps the first of the operating system's preferred languages
// onto one of the supported codes ("en" when nothing matches). Never fails.
class IosLocaleProvider final : public common::LocaleProvider {
 public:
  using PreferredLanguages = std::function<std::vector<std::string>()>;

  // By default the host's list (platform/host), read anew for every request.
  IosLocaleProvider();
  explicit IosLocaleProvider(PreferredLanguages preferredLanguages);

  std::string languageTag() const override;

  // The mapping of one tag ("zh_Hant_TW" gives "zh-Hans", "pt-BR" "pt", "sv-SE" "en").
  static std::string codeFor(const std::string& tag);

 private:
  PreferredLanguages preferredLanguages_;
};

}  // namespace talvora::core::network
