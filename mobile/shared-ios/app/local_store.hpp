#pragma once
// The app's database file, opened and brought to the schema when the app starts, so that a
// file that cannot be opened or migrated is found there and reported, instead of failing
// every later use of the outbox and the transcript cache. Such a file is never deleted:
// the app offers to set it aside and start with an empty store.

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/database/talvora_database_impl.hpp"
#include "platform/sql/driver.hpp"

namespace talvora::shared::ios {

struct LocalStore {
  std::unique_ptr<platform::sql::Driver> driver;
  std::unique_ptr<core::database::database::TalvoraDatabaseImpl> database;  // over driver
};

struct LocalStoreUnavailable {
  std::filesystem::path file;
  std::string reason;  // the driver's own message
};

class LocalStoreUnavailableError : public std::runtime_error {
 public:
  explicit LocalStoreUnavailableError(LocalStoreUnavailable unavailable)
      : std::runtime_error(unavailable.reason), unavailable_(std::move(unavailable)) {}
  const LocalStoreUnavailable& unavailable() const noexcept { return unavailable_; }

 private:
  LocalStoreUnavailable unavailable_;
};

// Opens "talvora.db" under the application-support directory and checks it; throws
// LocalStoreUnavailableError when it cannot be opened, migrated or read.
LocalStore openLocalStore(const std::filesystem::path& applicationSupport);

// Moves the file, and its write-ahead log and shared-memory files when they exist, to
// names with ".unreadable-<epoch ms>" added, beside it; returns the file's new path.
// Throws std::filesystem::filesystem_error when a move fails.
std::filesystem::path setLocalStoreAside(const LocalStoreUnavailable& unavailable);

}  // namespace talvora::shared::ios
