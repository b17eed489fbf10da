#pragma once
// Base64 with the standard and the URL-safe alphabets.

#include <optional>
#include <string>
#include <string_view>

namespace talvora::platform::text {

std::string base64Encode(std::string_view bytes);  // standard alphabet, padded
std::string base64UrlEncode(std::string_view bytes, bool padding);

// Padding is optional on input; a character outside the alphabet, misplaced padding
// or an impossible length gives nullopt.
std::optional<std::string> base64Decode(std::string_view text);
std::optional<std::string> base64UrlDecode(std::string_view text);

}  // namespace talvora::platform::text
