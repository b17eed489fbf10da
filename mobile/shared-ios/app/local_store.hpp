#pragma once
// The app's database file, opened and brought to the schema when the app starts, so that a
// file that cannot be opened or migrated is found there and reported, instead of failing
// every later use of the outbox and the transcript cache. Such a file is never deleted:
// the app offers to set it aside and start with an empty store.

#include <filesystem>
#include <future>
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

// openLocalStore on a thread of its own, begun as early in the start as the caller likes,
// for the composition root to take where it needs the store: what the opening threw is
// thrown there, as opening it there would have. Destroying it waits for the thread.
class LocalStoreOpening {
 public:
  explicit LocalStoreOpening(std::filesystem::path applicationSupport);
  LocalStoreOpening(const LocalStoreOpening&) = delete;
  LocalStoreOpening& operator=(const LocalStoreOpening&) = delete;

  const std::filesystem::path& applicationSupport() const noexcept { return applicationSupport_; }
  // Waits for the opening the first time; any later call opens the store anew.
  LocalStore take();

 private:
  const std::filesystem::path applicationSupport_;
  std::future<LocalStore> opened_;
};

// Moves the file, and its write-ahead log and shared-memory files when they exist, to
// names with ".unreadable-<epoch ms>" added, beside it; returns the file's new path.
// Throws std::filesystem::filesystem_error when a move fails.
std::filesystem::path setLocalStoreAside(const LocalStoreUnavailable& unavailable);

}  // namespace talvora::shared::ios
