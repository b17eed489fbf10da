/*
 * Creates directories with mode 0700 and files with mode 0600, and checks that a directory is
 * closed to others. writePrivateFile first runs createPrivateDirectories on the parent, then fills
 * a sibling with the suffix .part and renames it over the target. Failed system calls come back as
 * errno values in a std::error_code.
 */
#include "platform/host/private_directory.hpp"

#include "platform/base/regular_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>

namespace talvora::platform::host {

std::error_code createPrivateDirectories(const std::filesystem::path& directory) {
  std::filesystem::path prefix;
  for (const auto& part : directory) {
    prefix /= part;
    // Works from the top down: a/b/c makes a, a/b, then a/b/c. EEXIST also covers a directory that
    // another process has just made.
    if (::mkdir(prefix.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return {errno, std::generic_category()};
  }
  return {};
}

bool isPrivateDirectory(const std::filesystem::path& directory) {
  struct stat st {};
  // lstat does not follow a link. 0750 & 077 leaves 050, so that mode is refused.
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
      // errno is taken before close and unlink can change it; a write of 0 bytes becomes EIO, or
      // the loop would spin.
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
  return base::readRegularFile(file, kSmallFileLimit);
}

}  // namespace talvora::platform::host
