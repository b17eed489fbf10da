#pragma once
// Code point steps over UTF-8 for the story text scans: ASCII inline, the rest (and
// every malformed sequence, as U+FFFD) through the shared decoder.

#include <cstddef>
#include <string_view>

#include "platform/text/utf8.hpp"

namespace talvora::feature::session {

inline platform::text::DecodedCodePoint codePointAt(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {lead, 1};
  return platform::text::decodeUtf8At(text, pos);
}

}  // namespace talvora::feature::session
