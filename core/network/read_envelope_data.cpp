#include "core/network/read_envelope_data.hpp"

#include <new>
#include <string>

#include "platform/async/cancellation.hpp"

namespace talvora::core::network {

namespace {

std::string_view trimOws(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

ApiException networkFailure(std::int32_t status) {
  return ApiException(std::string(api_error_codes::kNetwork),
                      "Unexpected non-JSON response (HTTP " + std::to_string(status) + ")", status);
}

}  // namespace

bool isJsonContentType(const std::optional<std::string>& contentType) {
  if (!contentType) return false;
  std::string_view type = *contentType;
  type = trimOws(type.substr(0, type.find(';')));
  constexpr std::string_view kPrefix = "application/";
  constexpr std::string_view kSuffix = "+json";
  if (equalsIgnoringAsciiCase(type, "application/json")) return true;
  return type.size() >= kPrefix.size() + kSuffix.size() &&
         equalsIgnoringAsciiCase(type.substr(0, kPrefix.size()), kPrefix) &&
         equalsIgnoringAsciiCase(type.substr(type.size() - kSuffix.size()), kSuffix);
}

namespace detail {

bool isOrdinaryFailure(const std::exception& e) noexcept {
  return !platform::async::isCancellation(e) && dynamic_cast<const std::bad_alloc*>(&e) == nullptr;
}

platform::json::JsonElement envelopePayload(std::int32_t status, const std::optional<std::string>& contentType,
                                            std::string_view body) {
  if (!isJsonContentType(contentType)) throw networkFailure(status);
  ApiEnvelope envelope;
  try {
    envelope = TalvoraJson::decode<ApiEnvelope>(body);
  } catch (const std::exception& e) {
    if (!isOrdinaryFailure(e)) throw;
    throw networkFailure(status);
  }
  if (!envelope.success) {
    const ApiErrorBody error = envelope.error.value_or(ApiErrorBody{});
    throw ApiException(error.code, error.message, status, error.retry);
  }
  if (!envelope.data) return platform::json::JsonObject();
  return *envelope.data;
}

void throwResponseShape(std::int32_t status, const std::exception& failure) {
  throw ApiException(std::string(api_error_codes::kResponseDecode),
                     "Unexpected response shape (HTTP " + std::to_string(status) + "): " + failure.what(), status);
}

void throwTooLarge(std::int32_t status) { throw networkFailure(status); }

}  // namespace detail

}  // namespace talvora::core::network
