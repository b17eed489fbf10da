#pragma once
// Where the narration voice may carry the player's Authorization value.

#include <string_view>

namespace talvora::feature::session {

// Whether a narration voice URL, as it will be fetched, has the API base URL's origin
// (scheme, host and port; default ports made explicit, the host in any letter case). The
// value of currentVoiceAuthorization is attached only where this holds; a URL with user
// information, or one that is not absolute, never has the origin.
bool voiceUrlHasApiOrigin(std::string_view voiceUrl, std::string_view apiBaseUrl);

}  // namespace talvora::feature::session
