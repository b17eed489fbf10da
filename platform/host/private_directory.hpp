#pragma once
// Directories that hold the user's private data (databases, caches): created closed to
// everyone else, and checked before they are trusted.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace talvora::platform::host {

// Creates the directory and each missing parent with mode 0700; directories that exist
// already are left as they are. Returns the first failure, or nothing.
std::error_code createPrivateDirectories(const std::filesystem::path& directory);

// Whether the path is a directory itself (not a link to one), owned by this user and
// neither readable, writable nor searchable by group or others.
bool isPrivateDirectory(const std::filesystem::path& directory);

// Writes a small file readable by the user only, making its private directory first: the
// bytes go beside it and are moved into place, so a crash never leaves half a file. Returns
// the first failure, or nothing.
std::error_code writePrivateFile(const std::filesystem::path& file, std::string_view bytes);

inline constexpr std::size_t kSmallFileLimit = 1024 * 1024;

// The whole content of a regular file (or a link to one) of at most kSmallFileLimit bytes;
// nothing when it cannot be read, is larger, or is anything else (a FIFO, a device, a
// directory), which is never waited on.
std::optional<std::string> readSmallFile(const std::filesystem::path& file);

}  // namespace talvora::platform::host
