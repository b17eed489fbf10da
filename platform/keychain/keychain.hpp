#pragma once
// The device keychain: generic-password items keyed by (service, account) holding bytes.
// The desktop's Secret Service is the real backend; an in-memory store stands in for tests
// and for runs without a reachable Secret Service. Item data is never written to a plain
// file and never logged.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace talvora::platform::keychain {

struct KeychainItemKey {
  std::string service;
  std::string account;
  bool operator==(const KeychainItemKey&) const = default;
  auto operator<=>(const KeychainItemKey&) const = default;
};

// Every failure but an absent item on lookup. The message never carries item data.
class KeychainError : public std::runtime_error {
 public:
  enum class Kind { DuplicateItem, ItemNotFound, Unavailable, Failure };
  KeychainError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

// Thread-safe; each call is one item operation.
class Keychain {
 public:
  virtual ~Keychain() = default;
  // The item's data; nothing when there is no such item.
  virtual std::optional<std::string> find(const KeychainItemKey& key) = 0;
  // Throws DuplicateItem when the item exists.
  virtual void add(const KeychainItemKey& key, std::string_view data) = 0;
  // Replaces the data in place; throws ItemNotFound when there is no such item.
  virtual void update(const KeychainItemKey& key, std::string_view data) = 0;
  // Returns whether there was an item.
  virtual bool remove(const KeychainItemKey& key) = 0;
  // Whether items outlive the process.
  virtual bool persists() const noexcept = 0;
  // Whether a call made now answers without waiting for the keychain to open, waiting
  // until deadline at most. Only a keychain that opens in the background waits.
  virtual bool openBy(std::chrono::steady_clock::time_point deadline) {
    (void)deadline;
    return true;
  }
};

// Where the one line about a keychain that does not persist goes.
using KeychainLog = std::function<void(std::string_view line)>;
void writeKeychainLogToStderr(std::string_view line);

// The keychain that `connect` gives (by default the Secret Service on the session bus);
// when it gives none or throws Unavailable (libsecret cannot be loaded), an in-memory keychain that lasts as long as
// the process, said in one line to `log`, so that nobody is left believing a sign-in will be remembered.
std::shared_ptr<Keychain> openSystemKeychain(const KeychainLog& log = writeKeychainLogToStderr,
                                             const std::function<std::shared_ptr<Keychain>()>& connect = {});

// The same keychain, opened on a thread of its own: it returns at once, and each call waits
// until the keychain is open. The Secret Service's round trips then run beside the start of
// the app instead of before it.
std::shared_ptr<Keychain> openSystemKeychainInBackground(KeychainLog log = writeKeychainLogToStderr,
                                                         std::function<std::shared_ptr<Keychain>()> connect = {});

}  // namespace talvora::platform::keychain
