#pragma once
// UTF-16 views of UTF-8 text: lengths, offsets, cuts and ordering in UTF-16 code units,
// which is how the app's limits and comparisons count text.

#include <cstddef>
#include <string>
#include <string_view>

namespace talvora::platform::text {

std::size_t utf16Length(std::string_view text);

// Longest prefix of at most `units` code units; a surrogate pair that does not fit
// whole is left out.
std::string takeUtf16(std::string_view text, std::size_t units);

// Code units [begin, end), both clamped to the length (end < begin gives ""). An offset
// in the middle of a surrogate pair moves back to the start of the pair.
std::string substringUtf16(std::string_view text, std::size_t begin, std::size_t end);

// Byte offset of the code point at UTF-16 offset `units` (clamped to the text's size;
// inside a surrogate pair: the pair's start).
std::size_t utf16OffsetToByte(std::string_view text, std::size_t units);

// UTF-16 offset of the code point that contains byte `byteOffset` (clamped to the length).
std::size_t byteOffsetToUtf16(std::string_view text, std::size_t byteOffset);

// <0, 0, >0 as a is before, equal to or after b in UTF-16 code-unit order.
int compareUtf16(std::string_view a, std::string_view b);
bool lessUtf16(std::string_view a, std::string_view b);

std::u16string toUtf16(std::string_view text);
// Lone surrogates become U+FFFD.
std::string fromUtf16(std::u16string_view text);

}  // namespace talvora::platform::text
