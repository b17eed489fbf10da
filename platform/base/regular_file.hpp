#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace talvora::platform::base {

// The bytes of a regular file of at most limit bytes; none for anything else: no such
// file, a FIFO, a device, a directory (also behind a symlink) or a larger file. The open
// never blocks and at most limit + 1 bytes are read, whatever the file claims its size is.
std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t limit);

}  // namespace talvora::platform::base
