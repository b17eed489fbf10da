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
  // An ASCII byte is always a code point of its own, and every byte from 0xC0 up starts
  // one: the end can be read backwards from there.
  std::size_t end = text.size();
  while (end > 0 && static_cast<unsigned char>(text[end - 1]) < 0x80) {
    if (!whiteSpace.contains(static_cast<unsigned char>(text[end - 1]))) return text.substr(0, end);
    --end;
  }
  if (end == 0) return {};
  std::size_t lead = end - 1;
  while (lead > 0 && end - lead < 4 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
  if (static_cast<unsigned char>(text[lead]) >= 0xC0) {
    const DecodedCodePoint d = decodeUtf8At(text, lead);
    if (lead + d.bytes == end && !whiteSpace.contains(d.cp)) return text.substr(0, end);
  }
  // Otherwise forwards: UTF-8 with malformed bytes cannot be decoded reliably backwards.
  text = text.substr(0, end);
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

bool isBlank(std::string_view text, const CodePointSet& whiteSpace) { return trimStart(text, whiteSpace).empty(); }

}  // namespace talvora::platform::text
