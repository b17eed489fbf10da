/*
 * Stores byte strings by URL, one file each in a private directory, and deletes the least recently
 * used when their total passes a byte limit. Reads, writes, removals and size queries share one
 * mutex, which the functions ending in "Locked" expect to be held. The directory is scanned once,
 * on first need, to build an index of sizes and order of use. From then on each operation updates
 * the index and the running total together, while file modification times carry the order to the
 * next run.
 */
#include "platform/image/disk_cache.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/host/private_directory.hpp"
#include "platform/image/detail/library_on_demand.hpp"

namespace talvora::platform::image {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempPrefix = ".tmp-";

// decltype only names the types of these functions, so this code needs no link-time reference to
// the library.
struct DigestFunctions {
  decltype(&::EVP_Digest) Digest = nullptr;
  decltype(&::EVP_sha256) sha256 = nullptr;
};

void bindDigest(DigestFunctions& f, const base::SharedLibrary& library) {
  library.bind(f.Digest, "EVP_Digest");
  library.bind(f.sha256, "EVP_sha256");
}

// Loaded when the cache first names a file.
const DigestFunctions& digestFunctions() {
  // Being static, the library is opened once; if that fails, each later call throws with the same
  // reason.
  static const detail::LibraryOnDemand<DigestFunctions> library("libcrypto.so.3", bindDigest);
  if (const DigestFunctions* functions = library.functions()) return *functions;
  throw std::runtime_error("disk cache: SHA-256 is unavailable: " + library.failure());
}

// Accepts just the form fileNameFor produces, so other files in the directory are neither counted
// nor evicted.
bool isEntryName(std::string_view name) {
  return name.size() == 64 &&
         std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Sole owner of a descriptor; a copy would close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  // Closes now, reporting whether the data reached the file.
  bool close() noexcept {
    // The member is cleared first so that the destructor cannot close the number again after
    // another thread has been given it.
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take only part of the bytes; the loop sends the rest and repeats a call that a
    // signal interrupted.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> readAll(int fd, std::uint64_t limit) {
  struct stat st {};
  // Asks the open descriptor rather than the path, so the file checked is the file read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Checked before the buffer is allocated, so an oversized file costs no memory. An empty file is
  // valid and gives an empty string.
  if (static_cast<std::uint64_t>(st.st_size) > limit) return std::nullopt;
  std::string out(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return std::nullopt;  // shrank under us
    done += static_cast<std::size_t>(n);
  }
  return out;
}

}  // namespace

DiskCache::DiskCache(fs::path directory, std::uint64_t maxBytes)
    : directory_(std::move(directory)), maxBytes_(maxBytes) {}

std::string DiskCache::fileNameFor(std::string_view url) {
  const DigestFunctions& evp = digestFunctions();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The name needs exactly 32 bytes, two hex digits each: 0xA7 becomes "a7", and the whole is 64
  // characters.
  if (evp.Digest(url.data(), url.size(), digest, &length, evp.sha256(), nullptr) != 1 || length != 32) {
    throw std::runtime_error("SHA-256 is not available");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name;
  name.reserve(64);
  for (unsigned int i = 0; i < length; ++i) {
    name.push_back(kHex[digest[i] >> 4]);
    name.push_back(kHex[digest[i] & 0xf]);
  }
  return name;
}

bool DiskCache::ensureDirectoryLocked() {
  // Entries are trusted as the app's own: only in a directory nobody else can write to.
  return !host::createPrivateDirectories(directory_) && host::isPrivateDirectory(directory_);
}

bool DiskCache::openLocked() {
  if (opened_) return usable_;
  // Set before the outcome is known, so a failed opening is final for this object and later calls
  // return without trying again.
  opened_ = true;
  if (directory_.empty() || !ensureDirectoryLocked()) return usable_ = false;

  // Existing entries, ordered by when they were last used (their modification time).
  std::vector<std::pair<fs::file_time_type, std::string>> found;
  std::error_code ec;
  for (fs::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code entryError;
    if (name.starts_with(kTempPrefix)) {
      // Left by a write that never finished.
      fs::remove(it->path(), entryError);
      continue;
    }
    // symlink_status does not follow links, so a link to a regular file is skipped.
    if (!isEntryName(name) || it->symlink_status(entryError).type() != fs::file_type::regular) continue;
    const auto size = it->file_size(entryError);
    if (entryError) continue;
    const auto time = it->last_write_time(entryError);
    if (entryError) continue;
    found.emplace_back(time, name);
    entries_[name].size = size;
    totalBytes_ += size;
  }
  std::sort(found.begin(), found.end());
  // Numbers the entries from the oldest: three files get 1, 2 and 3, and the next use gets 4.
  for (const auto& [time, name] : found) entries_[name].lastUse = ++useCounter_;
  // The files found may exceed the limit, for instance when it is lower than in the last run.
  evictLocked();
  return usable_ = true;
}

std::optional<std::string> DiskCache::read(const std::string& url) {
  std::lock_guard lock(mutex_);
  if (!openLocked()) return std::nullopt;
  const std::string name = fileNameFor(url);
  const fs::path path = directory_ / name;
  // Not blocking, so that a FIFO at the name cannot hold the read; readAll takes only a
  // regular file.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) {
    // The index may still list a file that has gone; dropping it keeps the total right.
    forgetLocked(name);
    return std::nullopt;
  }
  auto bytes = readAll(fd.get(), maxBytes_);
  // What cannot be read whole within the limit is deleted, so the next read is a plain miss.
  if (!bytes) {
    fd.close();
    ::unlink(path.c_str());
    forgetLocked(name);
    return std::nullopt;
  }
  // The modification time carries the order of use over to the next run.
  ::futimens(fd.get(), nullptr);
  // A file that appeared after the scan gets a new entry of size 0 here, and the correction below
  // then adds its full size.
  auto& entry = entries_[name];
  if (entry.size != bytes->size()) {
    totalBytes_ = totalBytes_ - entry.size + bytes->size();
    entry.size = bytes->size();
  }
  entry.lastUse = ++useCounter_;
  return bytes;
}

bool DiskCache::write(const std::string& url, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  // Oversized data is refused before the disk is touched, and an earlier entry for the URL stays.
  if (bytes.size() > maxBytes_ || !openLocked()) return false;
  const std::string name = fileNameFor(url);
  const fs::path target = directory_ / name;
  // The process id and counter keep names apart, and O_EXCL refuses one that exists. The file sits
  // in the same directory so that rename can replace the target in one step: a reader finds the
  // old bytes or the new, never a part.
  const fs::path temp = directory_ / (std::string(kTempPrefix) + name + "-" + std::to_string(::getpid()) + "-" +
                                      std::to_string(++tempCounter_));

  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
  int raw = ::open(temp.c_str(), flags, 0600);
  if (raw < 0 && errno == ENOENT && ensureDirectoryLocked()) {
    // The directory was removed while we ran (someone cleared the cache).
    raw = ::open(temp.c_str(), flags, 0600);
  }
  FileDescriptor fd(raw);
  if (!fd.valid()) return false;
  const bool written = writeAll(fd.get(), bytes);
  // close stands first so that it runs even after a failed write; rename is reached only when both
  // succeeded.
  if (!fd.close() || !written || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }

  auto& entry = entries_[name];
  // A new entry counts as 0 here. Replacing 30 bytes with 50 in a total of 100 gives 120.
  totalBytes_ = totalBytes_ - entry.size + bytes.size();
  entry.size = bytes.size();
  entry.lastUse = ++useCounter_;
  // The entry just written has the highest lastUse and fits the limit alone, so eviction stops
  // before reaching it.
  evictLocked();
  return true;
}

void DiskCache::remove(const std::string& url) {
  std::lock_guard lock(mutex_);
  if (!openLocked()) return;
  const std::string name = fileNameFor(url);
  ::unlink((directory_ / name).c_str());
  forgetLocked(name);
}

std::uint64_t DiskCache::sizeBytes() {
  std::lock_guard lock(mutex_);
  // Opens first so that files from earlier runs count; an unusable cache reports 0.
  openLocked();
  return totalBytes_;
}

// Does nothing for an unknown name, so callers need not check.
void DiskCache::forgetLocked(const std::string& name) {
  auto it = entries_.find(name);
  if (it == entries_.end()) return;
  totalBytes_ -= it->second.size;
  entries_.erase(it);
}

void DiskCache::evictLocked() {
  if (totalBytes_ <= maxBytes_) return;
  // A sorted copy, because forgetLocked erases from the map during the loop. With a limit of 100
  // and sizes 40, 50 and 30 from the oldest, removing the 40 leaves 80 and ends it.
  std::vector<std::pair<std::uint64_t, std::string>> byAge;
  byAge.reserve(entries_.size());
  for (const auto& [name, entry] : entries_) byAge.emplace_back(entry.lastUse, name);
  std::sort(byAge.begin(), byAge.end());
  for (const auto& [lastUse, name] : byAge) {
    if (totalBytes_ <= maxBytes_) break;
    ::unlink((directory_ / name).c_str());
    forgetLocked(name);
  }
}

std::optional<fs::path> imageCacheDirectoryFor(const char* xdgCacheHome, const char* home) {
  // A relative or empty value counts as unset, so the cache never depends on the working
  // directory.
  const auto absolute = [](const char* value) { return value && value[0] == '/'; };
  if (absolute(xdgCacheHome)) return fs::path(xdgCacheHome) / "talvora" / "images";
  if (absolute(home)) return fs::path(home) / ".cache" / "talvora" / "images";
  return std::nullopt;
}

std::optional<fs::path> defaultImageCacheDirectory() {
  return imageCacheDirectoryFor(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
}

}  // namespace talvora::platform::image
