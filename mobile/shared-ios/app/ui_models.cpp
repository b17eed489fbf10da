/*
 * Turns a creator area into its name as text; a value outside the four gives an empty string.
 */
#include "mobile/shared-ios/app/ui_models.hpp"

namespace talvora::shared::ios {

std::string_view entryName(UiSection section) {
  switch (section) {
    case UiSection::STORIES: return "STORIES";
    case UiSection::WORLDS: return "WORLDS";
    case UiSection::SUBSCRIBERS: return "SUBSCRIBERS";
    case UiSection::EARNINGS: return "EARNINGS";
  }
  return "";
}

}  // namespace talvora::shared::ios
