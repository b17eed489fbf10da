/*
 * Accepts or refuses a URL by cutting the text at its delimiters, without decoding or resolving
 * anything.
 */
#include "platform/image/image_url.hpp"

#include <algorithm>

namespace talvora::platform::image {

namespace {

bool equalsLowerAscii(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

}  // namespace

bool isFetchableImageUrl(std::string_view url) noexcept {
  const bool clean = std::none_of(url.begin(), url.end(), [](char c) {
    // Unsigned, so bytes from 0x80 up pass; as a negative signed char they would count as control
    // characters.
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
  });
  if (!clean) return false;
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = url.substr(0, colon);
  if (!equalsLowerAscii(scheme, "http") && !equalsLowerAscii(scheme, "https")) return false;
  const std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return false;
  // The search position counts from the start of rest, hence the minus 2: "//a.b/x" finds 5 and
  // takes 3 characters, "a.b". With no delimiter, npos minus 2 is still huge and substr stops at
  // the end.
  const std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
  // User information would go to the host as credentials; a port alone is not a host.
  if (authority.find('@') != std::string_view::npos) return false;
  return !authority.empty() && authority.front() != ':';
}

}  // namespace talvora::platform::image
