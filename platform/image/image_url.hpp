#pragma once

#include <string_view>

namespace talvora::platform::image {

// True for an absolute http or https URL (scheme in any letter case) with a host part and
// no user information. Everything else (file, data, relative references, credentials
// before the host, text with spaces or control characters) is refused before any I/O.
bool isFetchableImageUrl(std::string_view url) noexcept;

}  // namespace talvora::platform::image
