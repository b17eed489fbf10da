/*
 * Stores strings and booleans as the bytes of keychain items under one service name, with a
 * private put that chooses between update and add because the keychain has no single call for
 * both.
 */
#include "platform/keychain/keychain_store.hpp"

#include "platform/keychain/boolean_archive.hpp"

namespace talvora::platform::keychain {

KeychainStore::KeychainStore(std::shared_ptr<Keychain> keychain, std::string service)
    : keychain_(std::move(keychain)), service_(std::move(service)) {}

std::optional<std::string> KeychainStore::getString(std::string_view key) const {
  return keychain_->find(itemKey(key));
}

std::optional<bool> KeychainStore::getBool(std::string_view key) const {
  const auto data = keychain_->find(itemKey(key));
  if (!data) return std::nullopt;
  const auto value = decodeBooleanArchive(*data);
  // An absent item gives nothing while undecodable bytes throw, so a caller can tell "not set"
  // from "unreadable".
  if (!value) throw KeychainError(KeychainError::Kind::Failure, "The keychain item holds no boolean");
  return value;
}

void KeychainStore::putString(std::string_view key, std::string_view value) { put(key, value); }

void KeychainStore::putBool(std::string_view key, bool value) { put(key, encodeBooleanArchive(value)); }

void KeychainStore::put(std::string_view key, std::string_view data) {
  const auto item = itemKey(key);
  // The lookup and the write are two keychain calls with no lock across them, which is why the add
  // below must expect a duplicate.
  if (keychain_->find(item)) {
    keychain_->update(item, data);
    return;
  }
  try {
    keychain_->add(item, data);
  } catch (const KeychainError& e) {
    // Added by someone else since the lookup: replace it.
    if (e.kind() != KeychainError::Kind::DuplicateItem) throw;
    keychain_->update(item, data);
  }
}

void KeychainStore::remove(std::string_view key) { keychain_->remove(itemKey(key)); }

}  // namespace talvora::platform::keychain
