#pragma once
// Source of the language tag every request carries.

#include <string>

namespace talvora::core::common {

class LocaleProvider {
 public:
  virtual ~LocaleProvider() = default;
  // Always one of TalvoraLocaleCodes::supportedCodes(); called for every request, so it
  // must be cheap.
  virtual std::string languageTag() const = 0;
};

}  // namespace talvora::core::common
