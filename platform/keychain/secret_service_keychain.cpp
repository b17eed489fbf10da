/*
 * Reads and writes keychain items through libsecret functions resolved at run time, and chooses
 * the keychain the app gets. Connecting loads the library and then probes for a Secret Service
 * before an instance is made, so the item calls can count on the function pointers being set. Item
 * calls hold one process-wide mutex, and the helpers under them take no lock themselves. GLib
 * errors become KeychainError, whose kind decides in openSystemKeychain whether to fall back to
 * memory or to let the error through.
 */
#include "platform/keychain/secret_service_keychain.hpp"

#include <libsecret/secret.h>

#include <cstdio>
#include <mutex>

#include "platform/base/shared_library.hpp"
#include "platform/keychain/in_memory_keychain.hpp"

namespace talvora::platform::keychain {

// The libsecret functions the keychain calls, and the few of GLib's it needs with them.
// The library is loaded when the keychain connects, which the app does on a thread of its
// own: the start neither maps nor relocates it and the crypto libraries it links.
#define TALVORA_SECRET_FUNCTIONS(X)     \
  X(secret_password_clear_sync)         \
  X(secret_password_lookup_binary_sync) \
  X(secret_password_store_binary_sync)  \
  X(secret_service_get_sync)            \
  X(secret_value_get)                   \
  X(secret_value_new)                   \
  X(secret_value_unref)                 \
  X(g_dbus_error_quark)                 \
  X(g_error_free)                       \
  X(g_object_unref)

// The function list is expanded twice, here into pointers typed from the libsecret and GLib
// headers and in load into the calls that fill them, so a name added to the list gets both.
struct SecretServiceKeychain::Library {
#define TALVORA_SECRET_MEMBER(name) decltype(&::name) name = nullptr;
  TALVORA_SECRET_FUNCTIONS(TALVORA_SECRET_MEMBER)
#undef TALVORA_SECRET_MEMBER
};

namespace {

using Library = SecretServiceKeychain::Library;

// Fills a fresh table from the library file. A missing library or function turns into Unavailable,
// the kind openSystemKeychain answers with an in-memory keychain.
std::shared_ptr<const Library> load(const std::string& file) {
  auto lib = std::make_shared<Library>();
  try {
    const auto handle = base::SharedLibrary::open(file);
#define TALVORA_SECRET_RESOLVE(name) handle.bind(lib->name, #name);
    TALVORA_SECRET_FUNCTIONS(TALVORA_SECRET_RESOLVE)
#undef TALVORA_SECRET_RESOLVE
  } catch (const base::SharedLibraryError& e) {
    throw KeychainError(KeychainError::Kind::Unavailable, std::string("libsecret is unavailable: ") + e.what());
  }
  return lib;
}

// Static, so the pointer stays valid for every call. The lookup, store and clear calls pass these
// attribute names as variable arguments and must spell them the same way and end with a null; the
// null name here ends the schema's own list.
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

// Takes ownership of error, which may be null, and does not return. The text and the domain are
// read before the error is freed. An error from the D-Bus domain means the service could not be
// reached and becomes Unavailable; others become Failure.
[[noreturn]] void raise(const Library& lib, GError* error, const char* what) {
  std::string message = std::string(what) + ": " + (error && error->message ? error->message : "unknown failure");
  const bool unavailable = error && error->domain == lib.g_dbus_error_quark();
  if (error) lib.g_error_free(error);
  throw KeychainError(unavailable ? KeychainError::Kind::Unavailable : KeychainError::Kind::Failure, message);
}

// Expects the caller to hold gItemMutex and must not lock it itself, as add and update call it
// with the lock taken. A null value without an error means there is no such item.
std::optional<std::string> lookup(const Library& lib, const KeychainItemKey& key) {
  GError* error = nullptr;
  SecretValue* value = lib.secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", key.service.c_str(),
                                                              "account", key.account.c_str(), nullptr);
  if (error) raise(lib, error, "Keychain lookup failed");
  if (!value) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = lib.secret_value_get(value, &length);
  // Copied by length, so zero bytes in the data survive, and before the unref that may free the
  // memory.
  std::string out(bytes, length);
  lib.secret_value_unref(value);
  return out;
}

}  // namespace

std::shared_ptr<SecretServiceKeychain> SecretServiceKeychain::connect(const std::string& library) {
  auto lib = load(library);
  GError* error = nullptr;
  // This is a probe: whatever the reason for failing, the error is dropped and the caller gets
  // null rather than an exception. The reference is given back at once because the password
  // functions find the default service by themselves.
  SecretService* service = lib->secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (error) lib->g_error_free(error);
  if (!service) return nullptr;
  lib->g_object_unref(service);
  // The constructor is private, which std::make_shared could not reach.
  return std::shared_ptr<SecretServiceKeychain>(new SecretServiceKeychain(std::move(lib)));
}

SecretServiceKeychain::SecretServiceKeychain(std::shared_ptr<const Library> lib) : lib_(std::move(lib)) {}
SecretServiceKeychain::~SecretServiceKeychain() = default;

// libsecret replaces an item whose attributes match, so this serves add and update alike; telling
// the two apart is left to their lookups.
void SecretServiceKeychain::store(const KeychainItemKey& key, std::string_view data) {
  const Library& lib = *lib_;
  SecretValue* value = lib.secret_value_new(data.data(), static_cast<gssize>(data.size()), "application/octet-stream");
  const std::string label = key.service + " " + key.account;
  GError* error = nullptr;
  const gboolean ok =
      lib.secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error,
                                            "service", key.service.c_str(), "account", key.account.c_str(), nullptr);
  // Released before the check, because raise throws and would skip it.
  lib.secret_value_unref(value);
  if (error || !ok) raise(lib, error, "Keychain store failed");
}

std::optional<std::string> SecretServiceKeychain::find(const KeychainItemKey& key) {
  std::lock_guard lock(gItemMutex);
  return lookup(*lib_, key);
}

// The lookup and the store run under one lock. Without it two threads could both find nothing and
// the second would silently overwrite the first.
void SecretServiceKeychain::add(const KeychainItemKey& key, std::string_view data) {
  std::lock_guard lock(gItemMutex);
  if (lookup(*lib_, key)) throw KeychainError(KeychainError::Kind::DuplicateItem, "The keychain item exists already");
  store(key, data);
}

void SecretServiceKeychain::update(const KeychainItemKey& key, std::string_view data) {
  std::lock_guard lock(gItemMutex);
  if (!lookup(*lib_, key)) throw KeychainError(KeychainError::Kind::ItemNotFound, "No such keychain item");
  store(key, data);
}

bool SecretServiceKeychain::remove(const KeychainItemKey& key) {
  std::lock_guard lock(gItemMutex);
  GError* error = nullptr;
  // Clearing reports false without an error when nothing matched, so an absent item returns false
  // instead of throwing.
  const gboolean removed = lib_->secret_password_clear_sync(schema(), nullptr, &error, "service", key.service.c_str(),
                                                            "account", key.account.c_str(), nullptr);
  if (error) raise(*lib_, error, "Keychain removal failed");
  return removed != FALSE;
}

void writeKeychainLogToStderr(std::string_view line) {
  // Written by length, since a string_view need not end in a zero byte.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

// There are three outcomes: a keychain from connect is returned as it is, while null or
// Unavailable gives a logged in-memory one. An error of another kind is passed on to the caller.
std::shared_ptr<Keychain> openSystemKeychain(const KeychainLog& log,
                                             const std::function<std::shared_ptr<Keychain>()>& connect) {
  constexpr const char* kForgotten = ": sign-in is kept in memory and forgotten when the app quits";
  std::shared_ptr<Keychain> found;
  try {
    found = connect ? connect() : SecretServiceKeychain::connect();
  } catch (const KeychainError& e) {
    if (e.kind() != KeychainError::Kind::Unavailable) throw;
    if (log) log(std::string(e.what()) + kForgotten);
    return std::make_shared<InMemoryKeychain>();
  }
  if (found) return found;
  if (log) log(std::string("No Secret Service on the session bus") + kForgotten);
  return std::make_shared<InMemoryKeychain>();
}

}  // namespace talvora::platform::keychain
