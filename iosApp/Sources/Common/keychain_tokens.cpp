/*
 * Looks the item up under the names the shared token storage itself defines, so reader and writer
 * cannot drift apart; the caller cannot tell a failed read from a missing token.
 */
#include "iosApp/Sources/Common/keychain_tokens.hpp"

#include <exception>

#include "core/auth/ios_token_storage.hpp"
#include "platform/text/utf8.hpp"

namespace talvora::ios {

std::optional<std::string> KeychainTokens::accessToken(platform::keychain::Keychain& keychain,
                                                       const std::string& bundleID) {
  std::optional<std::string> data;
  try {
    data = keychain.find(
        {core::auth::IosTokenStorage::serviceFor(bundleID), core::auth::IosTokenStorage::kAccessTokenKey});
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // An item without bytes is valid UTF-8 and comes back as a present, empty text.
  if (!data || !platform::text::isValidUtf8(*data)) return std::nullopt;
  return data;
}

}  // namespace talvora::ios
