#include "platform/keychain/secret_service_keychain.hpp"

#include <libsecret/secret.h>

#include <cstdio>
#include <mutex>

#include "platform/keychain/in_memory_keychain.hpp"

namespace talvora::platform::keychain {

namespace {

const SecretSchema* schema() {
  static const SecretSchema kSchema = {"talvora.GenericPassword",
                                       SECRET_SCHEMA_NONE,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

// Lookup, add and update are each a lookup and a store: one at a time keeps add's
// duplicate check and update's presence check true.
std::mutex gItemMutex;

[[noreturn]] void raise(GError* error, const char* what) {
  std::string message = std::string(what) + ": " + (error && error->message ? error->message : "unknown failure");
  const bool unavailable = error && error->domain == G_DBUS_ERROR;
  if (error) g_error_free(error);
  throw KeychainError(unavailable ? KeychainError::Kind::Unavailable : KeychainError::Kind::Failure, message);
}

std::optional<std::string> lookup(const KeychainItemKey& key) {
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", key.service.c_str(),
                                                          "account", key.account.c_str(), nullptr);
  if (error) raise(error, "Keychain lookup failed");
  if (!value) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string out(bytes, length);
  secret_value_unref(value);
  return out;
}

}  // namespace

std::shared_ptr<SecretServiceKeychain> SecretServiceKeychain::connect() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (error) g_error_free(error);
  if (!service) return nullptr;
  g_object_unref(service);
  return std::shared_ptr<SecretServiceKeychain>(new SecretServiceKeychain());
}

void SecretServiceKeychain::store(const KeychainItemKey& key, std::string_view data) {
  SecretValue* value = secret_value_new(data.data(), static_cast<gssize>(data.size()), "application/octet-stream");
  const std::string label = key.service + " " + key.account;
  GError* error = nullptr;
  const gboolean ok =
      secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error,
                                        "service", key.service.c_str(), "account", key.account.c_str(), nullptr);
  secret_value_unref(value);
  if (error || !ok) raise(error, "Keychain store failed");
}

std::optional<std::string> SecretServiceKeychain::find(const KeychainItemKey& key) {
  std::lock_guard lock(gItemMutex);
  return lookup(key);
}

void SecretServiceKeychain::add(const KeychainItemKey& key, std::string_view data) {
  std::lock_guard lock(gItemMutex);
  if (lookup(key)) throw KeychainError(KeychainError::Kind::DuplicateItem, "The keychain item exists already");
  store(key, data);
}

void SecretServiceKeychain::update(const KeychainItemKey& key, std::string_view data) {
  std::lock_guard lock(gItemMutex);
  if (!lookup(key)) throw KeychainError(KeychainError::Kind::ItemNotFound, "No such keychain item");
  store(key, data);
}

bool SecretServiceKeychain::remove(const KeychainItemKey& key) {
  std::lock_guard lock(gItemMutex);
  GError* error = nullptr;
  const gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service", key.service.c_str(),
                                                      "account", key.account.c_str(), nullptr);
  if (error) raise(error, "Keychain removal failed");
  return removed != FALSE;
}

void writeKeychainLogToStderr(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

std::shared_ptr<Keychain> openSystemKeychain(const KeychainLog& log,
                                             const std::function<std::shared_ptr<Keychain>()>& connect) {
  std::shared_ptr<Keychain> found = connect ? connect() : SecretServiceKeychain::connect();
  if (found) return found;
  if (log) log("No Secret Service on the session bus: sign-in is kept in memory and forgotten when the app quits");
  return std::make_shared<InMemoryKeychain>();
}

}  // namespace talvora::platform::keychain
