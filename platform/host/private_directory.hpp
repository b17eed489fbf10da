#pragma once
// Directories that hold the user's private data (databases, caches): created closed to
// everyone else, and checked before they are trusted.

#include <filesystem>
#include <system_error>

namespace talvora::platform::host {

// Creates the directory and each missing parent with mode 0700; directories that exist
// already are left as they are. Returns the first failure, or nothing.
std::error_code createPrivateDirectories(const std::filesystem::path& directory);

// Whether the path is a directory itself (not a link to one), owned by this user and
// neither readable, writable nor searchable by group or others.
bool isPrivateDirectory(const std::filesystem::path& directory);

}  // namespace talvora::platform::host
