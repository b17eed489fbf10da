#include "platform/text/whitespace.hpp"

#include "platform/text/utf8.hpp"

namespace talvora::platform::text {

std::string_view trimStart(std::string_view text, const CodePointSet& whiteSpace) {
  std::size_t byte = 0;
  while (byte < text.size()) {
    const DecodedCodePoint d = decodeUtf8At(text, byte);
    if (!whiteSpace.contains(d.cp)) break;
    byte += d.bytes;
  }
  return text.substr(byte);
}

std::string_view trimEnd(std::string_view text, const CodePointSet& whiteSpace) {
  // Scans forward: UTF-8 with malformed bytes cannot be decoded reliably backwards.
  std::size_t keep = 0;
  for (std::size_t byte = 0; byte < text.size();) {
    const DecodedCodePoint d = decodeUtf8At(text, byte);
    byte += d.bytes;
    if (!whiteSpace.contains(d.cp)) keep = byte;
  }
  return text.substr(0, keep);
}

std::string_view trim(std::string_view text, const CodePointSet& whiteSpace) {
  return trimEnd(trimStart(text, whiteSpace), whiteSpace);
}

bool isBlank(std::string_view text, const CodePointSet& whiteSpace) {
  return trimStart(text, whiteSpace).empty();
}

}  // namespace talvora::platform::text
