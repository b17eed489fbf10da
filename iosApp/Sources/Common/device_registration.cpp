/*
 * Builds the POST that registers a push token, or answers nothing when a needed input is missing
 * or the target is refused. The URL is put together first and checked as a whole, so the access
 * token only enters a request whose origin has passed. Nothing is sent and no state is kept here;
 * the caller sends the result.
 */
#include "iosApp/Sources/Common/device_registration.hpp"

#include "platform/http/url.hpp"
#include "platform/json/json_writer.hpp"
#include "platform/text/uuid.hpp"

namespace talvora::ios {

bool acceptsRegistrationUrl(std::string_view url) {
  auto origin = platform::http::urlOrigin(url);
  // A text with no origin or with an empty host ends here, so the scheme tests below can read
  // origin.
  if (!origin || origin->host.empty()) return false;
  if (origin->scheme == "https") return true;
  return origin->scheme == "http" && platform::http::isLoopbackHost(origin->host);
}

std::string_view appKindOf(std::string_view bundleId) {
  return bundleId.find("creator") != std::string_view::npos ? "creator" : "user";
}

std::string randomUpperUuid() {
  std::string uuid = platform::text::randomUuidV4();
  // Only 'a' to 'f' move: 'b' - 'a' + 'A' is 'B', while digits and hyphens stay as they are.
  for (char& c : uuid)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return uuid;
}

std::optional<platform::http::HttpRequest> deviceRegistrationRequest(const std::string& token,
                                                                     const DeviceRegistrationInputs& inputs,
                                                                     std::string (*randomUuid)()) {
  if (!inputs.bundleId || !inputs.accessToken || !inputs.apiBaseUrl) return std::nullopt;
  // Appended as text: a trailing "/" of the base doubles, a path in the base stays.
  std::string url = *inputs.apiBaseUrl + std::string(kDevicesPath);
  if (!acceptsRegistrationUrl(url)) return std::nullopt;

  platform::json::JsonWriter body;
  body.beginObject();
  body.key("device_id");
  // With a random fallback, a device without a vendor identifier gets a different id at each
  // registration.
  body.string(inputs.identifierForVendor ? *inputs.identifierForVendor : randomUuid());
  body.key("fcm_token");
  body.string(token);
  body.key("app");
  body.string(appKindOf(*inputs.bundleId));
  body.key("platform");
  body.string("ios");
  body.key("app_version");
  body.string(inputs.appVersion);
  body.key("locale");
  body.string(inputs.localeIdentifier);
  body.endObject();

  platform::http::HttpRequest request;
  request.method = platform::http::HttpMethod::Post;
  request.url = std::move(url);
  request.headers.set("Content-Type", "application/json");
  request.headers.set("Authorization", "Bearer " + *inputs.accessToken);
  request.body = body.take();
  request.timeouts.requestMillis = kDeviceRegistrationTimeoutMillis;
  return request;
}

}  // namespace talvora::ios
