#include <future>
#include <utility>

#include "platform/keychain/keychain.hpp"

namespace talvora::platform::keychain {

namespace {

// The keychain being opened on a thread of its own; every call waits for it. The last owner
// waits for the opening to end, so no thread outlives it.
class BackgroundKeychain final : public Keychain {
 public:
  explicit BackgroundKeychain(std::shared_future<std::shared_ptr<Keychain>> opened) : opened_(std::move(opened)) {}

  std::optional<std::string> find(const KeychainItemKey& key) override { return opened().find(key); }
  void add(const KeychainItemKey& key, std::string_view data) override { opened().add(key, data); }
  void update(const KeychainItemKey& key, std::string_view data) override { opened().update(key, data); }
  bool remove(const KeychainItemKey& key) override { return opened().remove(key); }
  bool persists() const noexcept override { return opened_.get()->persists(); }
  bool openBy(std::chrono::steady_clock::time_point deadline) override {
    return opened_.wait_until(deadline) == std::future_status::ready;
  }

 private:
  Keychain& opened() { return *opened_.get(); }

  std::shared_future<std::shared_ptr<Keychain>> opened_;
};

}  // namespace

std::shared_ptr<Keychain> openSystemKeychainInBackground(KeychainLog log,
                                                         std::function<std::shared_ptr<Keychain>()> connect) {
  return std::make_shared<BackgroundKeychain>(
      std::async(std::launch::async, [log = std::move(log), connect = std::move(connect)] {
        return openSystemKeychain(log, connect);
      }).share());
}

}  // namespace talvora::platform::keychain
