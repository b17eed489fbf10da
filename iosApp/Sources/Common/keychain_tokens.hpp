#pragma once
// The one keychain item the shell reads itself: the access token the shared module's token
// storage keeps for the signed-in person.

#include <optional>
#include <string>

#include "platform/keychain/keychain.hpp"

namespace talvora::ios {

struct KeychainTokens {
  KeychainTokens() = delete;
  // The "access_token" item of the service bundleID + ".auth", as UTF-8 text; nothing when
  // there is no such item, the keychain fails, or the data is not UTF-8.
  static std::optional<std::string> accessToken(platform::keychain::Keychain& keychain, const std::string& bundleID);
};

}  // namespace talvora::ios
