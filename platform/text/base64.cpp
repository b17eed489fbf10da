/*
 * Converts bytes to Base64 text and back for two alphabets that differ in their last two
 * characters. The public functions only choose an alphabet or its reverse table; encode and decode
 * do the work for both. Decoding checks the length and padding first, then fails at the first
 * character its table does not know.
 */
#include "platform/text/base64.hpp"

#include <array>
#include <cstdint>

namespace talvora::platform::text {

namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Maps a byte to its 6-bit value, or to -1 outside the alphabet. The index goes through unsigned
// char because a plain char above 127 may be negative.
constexpr std::array<std::int8_t, 256> reverse(std::string_view alphabet) {
  std::array<std::int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}

constexpr auto kStandardReverse = reverse(kStandard);
constexpr auto kUrlReverse = reverse(kUrl);

std::string encode(std::string_view bytes, std::string_view alphabet, bool padding) {
  std::string out;
  // Room for the padded form: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                            (std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8) |
                            std::uint32_t{static_cast<unsigned char>(bytes[i + 2])};
    // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46 and gives "TWFu".
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two bytes are left, and the missing low bits stay zero. A lone "M" gives 19 and 16,
    // so "TQ", then "==" when padded.
    std::uint32_t v = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
    if (rest == 2) v |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    if (rest == 2) out += alphabet[(v >> 6) & 63];
    if (padding) out.append(3 - rest, '=');
  }
  return out;
}

std::optional<std::string> decode(std::string_view text, const std::array<std::int8_t, 256>& table) {
  std::size_t length = text.size();
  std::size_t pad = 0;
  // At most two signs are stripped. A third stays in the text and fails the table lookup, since
  // "=" is in neither alphabet.
  while (length > 0 && pad < 2 && text[length - 1] == '=') {
    --length;
    ++pad;
  }
  // Padding, when present, must complete the last group of four exactly.
  if (pad > 0 && text.size() % 4 != 0) return std::nullopt;
  // A single character left over carries 6 bits, too few for a byte.
  if (length % 4 == 1) return std::nullopt;
  if (pad > 0 && (4 - length % 4) % 4 != pad) return std::nullopt;

  std::string out;
  out.reserve(length / 4 * 3 + 2);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const std::int8_t v = table[static_cast<unsigned char>(text[i])];
    if (v < 0) return std::nullopt;
    // Old bits drift up and out of the unsigned buffer harmlessly, because only the lowest bits +
    // 8 are read below.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // Two or four bits may be left in the buffer, the fill that encode adds to a short last group;
  // they are dropped. An empty text gives an empty string, not nullopt.
  return out;
}

}  // namespace

std::string base64Encode(std::string_view bytes) { return encode(bytes, kStandard, true); }

std::string base64UrlEncode(std::string_view bytes, bool padding) { return encode(bytes, kUrl, padding); }

std::optional<std::string> base64Decode(std::string_view text) { return decode(text, kStandardReverse); }

std::optional<std::string> base64UrlDecode(std::string_view text) { return decode(text, kUrlReverse); }

}  // namespace talvora::platform::text
