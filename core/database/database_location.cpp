/*
 * Works out the path of the database file from the process environment. The parameterless
 * applicationSupportDirectory gathers the inputs and passes them to the two-argument overload,
 * which makes the choice from its arguments alone. databaseFile then only joins path parts, and
 * none of these functions creates a directory.
 */
#include "core/database/database_location.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace talvora::core::database {

namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// getpwuid_r stores the strings of entry inside buffer, so the directory is copied out before
// buffer is destroyed. An error and an unknown user both give nullopt.
std::optional<std::string> passwordHome() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir) {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

}  // namespace

std::filesystem::path applicationSupportDirectory(const std::optional<std::string>& xdgDataHome,
                                                  const std::optional<std::string>& home) {
  // The base directory rules ignore a relative XDG_DATA_HOME.
  if (xdgDataHome && !xdgDataHome->empty() && std::filesystem::path(*xdgDataHome).is_absolute()) {
    return std::filesystem::path(*xdgDataHome) / "talvora";
  }
  if (home && !home->empty()) return std::filesystem::path(*home) / ".local" / "share" / "talvora";
  throw std::runtime_error("No application-support directory: neither XDG_DATA_HOME nor a home directory is set");
}

std::filesystem::path applicationSupportDirectory() {
  auto home = environment("HOME");
  // An empty HOME counts as unset, as it does in the overload.
  if (!home || home->empty()) home = passwordHome();
  return applicationSupportDirectory(environment("XDG_DATA_HOME"), home);
}

std::filesystem::path databaseFile(const std::filesystem::path& applicationSupport) {
  return applicationSupport / "databases" / "talvora.db";
}

}  // namespace talvora::core::database
