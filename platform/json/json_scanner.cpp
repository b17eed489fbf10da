#include "platform/json/json_scanner.hpp"

#include "platform/text/utf8.hpp"

namespace talvora::platform::json {

namespace {

bool hex4(const char*& p, const char* end, std::uint32_t& unit) noexcept {
  if (end - p < 4) return false;
  unit = 0;
  for (int i = 0; i < 4; ++i) {
    const int d = hexDigit(p[i]);
    if (d < 0) return false;
    unit = unit << 4 | static_cast<std::uint32_t>(d);
  }
  p += 4;
  return true;
}

}  // namespace

detail::Unescaped detail::decodeUnicodeEscape(const char* p, const char* end, char* out) noexcept {
  std::uint32_t unit = 0;
  if (!hex4(p, end, unit)) return {nullptr, out};
  if (unit >= 0xDC00 && unit <= 0xDFFF) return {nullptr, out};  // a lone trailing surrogate
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    std::uint32_t low = 0;
    // hex4 has moved p past the first four digits, so the trailing half's escape must begin right
    // here.
    if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return {nullptr, out};
    p += 2;
    if (!hex4(p, end, low) || low < 0xDC00 || low > 0xDFFF) return {nullptr, out};
    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }
  return {p, text::writeUtf8(out, unit)};
}

bool JsonScanner::restOfString(const char* stop, std::string& out) {
  out.clear();
  for (;;) {
    if (stop == end_ || static_cast<unsigned char>(*stop) < 0x20) return false;  // a control byte, or the end
    out.append(p_, static_cast<std::size_t>(stop - p_));
    p_ = stop;
    if (*p_ == '"') {
      ++p_;
      return true;
    }
    char decoded[4];
    char* written = decoded;
    p_ = decodeEscape(p_ + 1, end_, written);
    // p_ is now null, so the scanner cannot be used after this failure.
    if (p_ == nullptr) return false;
    out.append(decoded, static_cast<std::size_t>(written - decoded));
    // Searching from past the whole escape keeps an escaped quote from ending the string.
    stop = findStringStop(p_, end_);
  }
}

}  // namespace talvora::platform::json
