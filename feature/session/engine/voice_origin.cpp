/*
 * Compares the origins of the two URLs only; their paths play no part.
 */
#include "feature/session/engine/voice_origin.hpp"

#include "platform/http/url.hpp"

namespace talvora::feature::session {

bool voiceUrlHasApiOrigin(std::string_view voiceUrl, std::string_view apiBaseUrl) {
  return platform::http::sameOrigin(voiceUrl, apiBaseUrl);
}

}  // namespace talvora::feature::session
