/*
 * Hands out one random UUID per directory by keeping it in a file. Stored text counts only in the
 * exact upper-case form; otherwise a new UUID is made, upper-cased and stored before it is
 * returned.
 */
#include "platform/host/vendor_identifier.hpp"

#include "platform/host/private_directory.hpp"
#include "platform/text/uuid.hpp"

namespace talvora::platform::host {

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool isUpperUuid(const std::string& s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !isHex(s[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> identifierForVendor(const std::filesystem::path& vendorDirectory) {
  const std::filesystem::path file = vendorDirectory / "vendor_id";
  if (auto kept = readSmallFile(file); kept && isUpperUuid(*kept)) return kept;
  std::string made = text::randomUuidV4();
  for (char& c : made)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  // A UUID that could not be stored is withheld, since the next call would make a different one.
  if (writePrivateFile(file, made)) return std::nullopt;
  return made;
}

}  // namespace talvora::platform::host
