#include "platform/host/private_directory.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

namespace talvora::platform::host {

std::error_code createPrivateDirectories(const std::filesystem::path& directory) {
  std::filesystem::path prefix;
  for (const auto& part : directory) {
    prefix /= part;
    if (::mkdir(prefix.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return {errno, std::generic_category()};
  }
  return {};
}

bool isPrivateDirectory(const std::filesystem::path& directory) {
  struct stat st {};
  return ::lstat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

std::error_code writePrivateFile(const std::filesystem::path& file, std::string_view bytes) {
  if (auto ec = createPrivateDirectories(file.parent_path())) return ec;
  const std::filesystem::path part = file.string() + ".part";
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return {errno, std::generic_category()};
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::error_code ec(n < 0 ? errno : EIO, std::generic_category());
      ::close(fd);
      ::unlink(part.c_str());
      return ec;
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 || ::rename(part.c_str(), file.c_str()) != 0) {
    std::error_code ec(errno, std::generic_category());
    ::unlink(part.c_str());
    return ec;
  }
  return {};
}

std::optional<std::string> readSmallFile(const std::filesystem::path& file) {
  // Without blocking, so a FIFO put in a file's place cannot hold the caller; what it names
  // is then checked on the open descriptor, not on the path.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= static_cast<off_t>(kSmallFileLimit)) {
    // Read to the end, but never past one byte over the limit: a file that grew since is
    // refused too.
    std::string buffer;
    char chunk[4096];
    while (buffer.size() <= kSmallFileLimit) {
      const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, kSmallFileLimit + 1 - buffer.size()));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (n == 0) {
        bytes = std::move(buffer);
        break;
      }
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return bytes;
}

}  // namespace talvora::platform::host
