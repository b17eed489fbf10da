/*
 * Every random byte comes from one loop over getrandom, so randomBytes and randomUuidV4 either get
 * all the bytes they asked for or throw.
 */
#include "platform/text/uuid.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace talvora::platform::text {

namespace {

void fillRandom(unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = getrandom(data + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    // getrandom may return fewer bytes than asked, so the next round goes on behind those already
    // written.
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string randomBytes(std::size_t n) {
  std::string bytes(n, '\0');
  fillRandom(reinterpret_cast<unsigned char*>(bytes.data()), n);
  return bytes;
}

std::string randomUuidV4() {
  unsigned char bytes[16];
  fillRandom(bytes, sizeof bytes);
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant

  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    // Dashes before bytes 4, 6, 8 and 10, at two digits a byte, give the groups 8-4-4-4-12.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace talvora::platform::text
