#pragma once
// The request that registers this device with the backend for push messages: the one
// backend call the shell makes itself, outside the shared module's clients.

#include <optional>
#include <string>
#include <string_view>

#include "platform/http/http_request.hpp"

namespace talvora::ios {

// What a registration reads afresh each time.
struct DeviceRegistrationInputs {
  std::optional<std::string> bundleId;
  // The keychain's access token for bundleId.
  std::optional<std::string> accessToken;
  // "API_BASE_URL" when it is a text.
  std::optional<std::string> apiBaseUrl;
  std::optional<std::string> identifierForVendor;
  // "CFBundleShortVersionString", "" when it is not a text.
  std::string appVersion;
  // The current locale's identifier ("en_US").
  std::string localeIdentifier;
};

inline constexpr std::string_view kDevicesPath = "/api/v1/me/devices";
inline constexpr std::int64_t kDeviceRegistrationTimeoutMillis = 60'000;

// Whether a registration may go to this URL: https, or plain http to this machine (the
// local backend stand-in), so the token never crosses a network in the clear.
bool acceptsRegistrationUrl(std::string_view url);

// "creator" when the bundle id holds "creator" (case-sensitive), else "user".
std::string_view appKindOf(std::string_view bundleId);

// The POST for a registration token; nothing (the registration is skipped) without a
// bundle id, an access token or an API base URL, or when the base URL plus the devices
// path is no URL a registration may go to. randomUuid is asked only when there is no
// vendor identifier.
std::optional<platform::http::HttpRequest> deviceRegistrationRequest(const std::string& token,
                                                                     const DeviceRegistrationInputs& inputs,
                                                                     std::string (*randomUuid)());

// A new random UUID in upper case, as the device id of one registration.
std::string randomUpperUuid();

}  // namespace talvora::ios
