#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace talvora::platform::image {

// Encoded image files by URL in one directory, least recently used first out, bounded by
// their total size. A file's name is the hex SHA-256 of its URL, so no part of a URL ever
// becomes part of a path. Files are written whole or not at all (a temporary file renamed
// into place) and readable by the user only.
//
// Every call does blocking file I/O: call it from a worker. Thread-safe. The directory is
// created (mode 0700) and scanned on first use; a cache that cannot use its directory
// finds nothing and stores nothing. The hashing library is loaded when the cache first names
// a file; without it every call that names one throws std::runtime_error saying why.
class DiskCache {
 public:
  DiskCache(std::filesystem::path directory, std::uint64_t maxBytes);
  DiskCache(const DiskCache&) = delete;
  DiskCache& operator=(const DiskCache&) = delete;

  // The stored bytes; a hit counts as a use.
  std::optional<std::string> read(const std::string& url);
  // False when nothing was stored (too large for the cache, or an I/O failure).
  bool write(const std::string& url, std::string_view bytes);
  void remove(const std::string& url);

  std::uint64_t sizeBytes();
  std::uint64_t maxBytes() const noexcept { return maxBytes_; }
  const std::filesystem::path& directory() const noexcept { return directory_; }

  static std::string fileNameFor(std::string_view url);

 private:
  struct Entry {
    std::uint64_t size = 0;
    std::uint64_t lastUse = 0;  // order of use, oldest lowest
  };

  bool openLocked();
  bool ensureDirectoryLocked();
  void evictLocked();
  void forgetLocked(const std::string& name);

  const std::filesystem::path directory_;
  const std::uint64_t maxBytes_;
  std::mutex mutex_;
  bool opened_ = false;
  bool usable_ = false;
  std::map<std::string, Entry> entries_;
  std::uint64_t totalBytes_ = 0;
  std::uint64_t useCounter_ = 0;
  std::uint64_t tempCounter_ = 0;
};

// "$XDG_CACHE_HOME/talvora/images", else "$HOME/.cache/talvora/images"; relative or empty
// variables are ignored. Nothing when neither gives a place.
std::optional<std::filesystem::path> defaultImageCacheDirectory();
std::optional<std::filesystem::path> imageCacheDirectoryFor(const char* xdgCacheHome, const char* home);

}  // namespace talvora::platform::image
