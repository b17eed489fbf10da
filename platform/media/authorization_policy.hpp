#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvora::platform::media {

// The Authorization value a media request to url may carry: the given one only when url
// has the API's origin and goes over https, or plain http to a loopback host; none
// elsewhere. Asked anew for every hop of a redirect, so a credential never follows a
// redirect to another origin.
std::optional<std::string> authorizationFor(std::string_view url, std::string_view apiBaseUrl,
                                            const std::optional<std::string>& authorization);

}  // namespace talvora::platform::media
