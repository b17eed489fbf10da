#include "platform/base/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace talvora::platform::base {

std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t limit) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    out.emplace();
    char buffer[65536];
    while (out) {
      // One byte more than fits tells of a larger file.
      const std::size_t room = limit - out->size();
      const ssize_t n = ::read(fd, buffer, room < sizeof buffer ? room + 1 : sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        out.reset();
      } else if (n == 0) {
        break;
      } else {
        out->append(buffer, static_cast<std::size_t>(n));
        if (out->size() > limit) out.reset();
      }
    }
  }
  ::close(fd);
  return out;
}

}  // namespace talvora::platform::base
