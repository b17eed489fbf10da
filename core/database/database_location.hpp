#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace talvora::core::database {

// The app's application-support directory: $XDG_DATA_HOME/talvora when that is an absolute
// path, otherwise ~/.local/share/talvora. Fails when neither is known.
std::filesystem::path applicationSupportDirectory();
std::filesystem::path applicationSupportDirectory(const std::optional<std::string>& xdgDataHome,
                                                  const std::optional<std::string>& home);

// "databases/talvora.db" under the application-support directory.
std::filesystem::path databaseFile(const std::filesystem::path& applicationSupport);

}  // namespace talvora::core::database
