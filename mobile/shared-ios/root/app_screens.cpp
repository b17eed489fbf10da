#include "mobile/shared-ios/root/app_screens.hpp"

namespace talvora::shared::ios {

const AppScreens& realAppScreens() {
  static const AppScreens screens{};
  return screens;
}

const AppScreens& currentAppScreens() {
  const AppScreens* provided = LocalAppScreens.current();
  return provided ? *provided : realAppScreens();
}

}  // namespace talvora::shared::ios
