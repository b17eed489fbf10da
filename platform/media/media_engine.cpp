#include "platform/media/media_engine.hpp"

#include "platform/http/url.hpp"

namespace talvora::platform::media {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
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
