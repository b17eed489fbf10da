/*
 * Checks the media type, decodes the envelope, looks at its success flag and only then hands out
 * the data. A failure of the first two steps becomes a network ApiException, while a readable
 * envelope that reports failure passes on its own code, message and retry value. The HTTP status
 * is carried into the exceptions but chooses none of these paths.
 */
#include "core/network/read_envelope_data.hpp"

#include <string>

#include "platform/base/failure.hpp"
#include "platform/http/http_headers.hpp"
#include "platform/text/case.hpp"

namespace talvora::core::network {

namespace {

using platform::text::equalsIgnoringAsciiCase;

ApiException networkFailure(std::int32_t status) {
  return ApiException(std::string(api_error_codes::kNetwork),
                      "Unexpected non-JSON response (HTTP " + std::to_string(status) + ")", status);
}

}  // namespace

bool isJsonContentType(const std::optional<std::string>& contentType) {
  if (!contentType) return false;
  std::string_view type = *contentType;
  // "application/json; charset=utf-8" is cut to "application/json". With no semicolon, find gives
  // npos and substr keeps the whole value.
  type = platform::http::trimHeaderWhitespace(type.substr(0, type.find(';')));
  constexpr std::string_view kPrefix = "application/";
  constexpr std::string_view kSuffix = "+json";
  if (equalsIgnoringAsciiCase(type, "application/json")) return true;
  // Requires 17 characters, 12 for the prefix and 5 for the suffix, so that the subtraction below
  // cannot wrap around on a type as short as "text".
  return type.size() >= kPrefix.size() + kSuffix.size() &&
         equalsIgnoringAsciiCase(type.substr(0, kPrefix.size()), kPrefix) &&
         equalsIgnoringAsciiCase(type.substr(type.size() - kSuffix.size()), kSuffix);
}

namespace detail {

platform::json::JsonElement envelopePayload(std::int32_t status, const std::optional<std::string>& contentType,
                                            std::string_view body) {
  if (!isJsonContentType(contentType)) throw networkFailure(status);
  ApiEnvelope envelope;
  try {
    envelope = TalvoraJson::decode<ApiEnvelope>(body);
  } catch (const std::exception& e) {
    if (!platform::base::isOrdinaryFailure(e)) throw;
    throw networkFailure(status);
  }
  if (!envelope.success) {
    // A failed envelope without an error body still throws, with the default values of
    // ApiErrorBody.
    const ApiErrorBody error = envelope.error.value_or(ApiErrorBody{});
    throw ApiException(error.code, error.message, status, error.retry);
  }
  if (!envelope.data) return platform::json::JsonObject();
  return *envelope.data;
}

// Reached when the envelope was good but its data did not fit the wanted type; the decoder's own
// text is kept in the message.
void throwResponseShape(std::int32_t status, const std::exception& failure) {
  throw ApiException(std::string(api_error_codes::kResponseDecode),
                     "Unexpected response shape (HTTP " + std::to_string(status) + "): " + failure.what(), status);
}

void throwTooLarge(std::int32_t status) { throw networkFailure(status); }

}  // namespace detail

}  // namespace talvora::core::network
