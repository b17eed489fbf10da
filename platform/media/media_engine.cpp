#include "platform/media/media_engine.hpp"

#include "platform/http/url.hpp"
#include "platform/text/case.hpp"

namespace talvora::platform::media {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text::toLowerAscii(text.substr(0, prefix.size())) == prefix;
}

}  // namespace

std::optional<std::string> parseMediaUrl(std::string_view text) {
  if (!startsWithNoCase(text, "http://") && !startsWithNoCase(text, "https://")) return std::nullopt;
  // What a URL parser refuses: spaces, controls and bytes outside ASCII.
  for (unsigned char ch : text) {
    if (ch <= 0x20 || ch >= 0x7F) return std::nullopt;
  }
  // A well-formed authority: a URL names the same origin as itself only then.
  if (!http::sameOrigin(text, text)) return std::nullopt;
  return std::string(text);
}

const ui::StaticCompositionLocal<std::shared_ptr<MediaEngine>> LocalMediaEngine{nullptr};

}  // namespace talvora::platform::media
