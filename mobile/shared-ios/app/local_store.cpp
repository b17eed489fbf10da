/*
 * Opens and checks the app's database, either on the calling thread or ahead of time on another,
 * and can rename a file that proved unusable. Both ways of opening run openLocalStore, so they
 * fail with the same exception, which carries the file's path for setLocalStoreAside.
 */
#include "mobile/shared-ios/app/local_store.hpp"

#include <system_error>
#include <utility>

#include "core/database/driver_factory.hpp"
#include "platform/async/time.hpp"
#include "platform/sql/cursor.hpp"
#include "platform/sql/sql_error.hpp"

namespace talvora::shared::ios {

namespace {

// Opening the writer creates or migrates the file; the check then reads every page, so a
// damaged file shows now rather than under the first turn.
void check(platform::sql::Driver& driver) {
  const std::string verdict = driver.executeQuery("PRAGMA quick_check", [](platform::sql::Cursor& cursor) {
    // SQLite answers a sound file with the single row "ok" and a damaged one with rows of
    // problems, so the first row decides. No row at all counts as a failure.
    return cursor.next() ? cursor.requireText(0) : std::string("no verdict");
  });
  if (verdict != "ok") throw platform::sql::SqlError("The database check failed: " + verdict);
}

}  // namespace

LocalStore openLocalStore(const std::filesystem::path& applicationSupport) {
  auto driver = core::database::DriverFactory(applicationSupport).createDriver();
  try {
    check(*driver);
  } catch (const platform::sql::SqlError& e) {
    throw LocalStoreUnavailableError({driver->file(), e.what()});
  } catch (const std::filesystem::filesystem_error& e) {
    throw LocalStoreUnavailableError({driver->file(), e.what()});
  }
  // The database refers to the driver object, which stays where it is when the unique_ptr is
  // moved. As the later member of LocalStore, the database is destroyed first.
  auto database = std::make_unique<core::database::database::TalvoraDatabaseImpl>(*driver);
  return LocalStore{std::move(driver), std::move(database)};
}

// The thread reads applicationSupport_ through this, so the path must be declared before opened_.
LocalStoreOpening::LocalStoreOpening(std::filesystem::path applicationSupport)
    : applicationSupport_(std::move(applicationSupport)),
      opened_(std::async(std::launch::async, [this] { return openLocalStore(applicationSupport_); })) {}

LocalStore LocalStoreOpening::take() {
  // get() empties the future even when it throws, so a call after a failed one tries the opening
  // again.
  if (!opened_.valid()) return openLocalStore(applicationSupport_);
  return opened_.get();
}

std::filesystem::path setLocalStoreAside(const LocalStoreUnavailable& unavailable) {
  const std::string suffix = ".unreadable-" + std::to_string(platform::async::epochMillis());
  const auto aside = [&](const std::filesystem::path& file) {
    std::filesystem::path target = file;
    target += suffix;
    std::filesystem::rename(file, target);
    return target;
  };
  // The main file moves last: when a companion's move throws, the database is still under its own
  // name. All three get the same suffix, so they can be matched later.
  for (const char* companion : {"-wal", "-shm"}) {
    std::filesystem::path file = unavailable.file;
    file += companion;
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) aside(file);
  }
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(unavailable.file, ec))) return unavailable.file;
  return aside(unavailable.file);
}

}  // namespace talvora::shared::ios
