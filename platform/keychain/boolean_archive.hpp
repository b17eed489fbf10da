#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvora::platform::keychain {

// A boolean as the keychain item format keeps it: a keyed archive in the binary property
// list format ("bplist00") whose root object is the boolean ({"$archiver":
// "NSKeyedArchiver", "$version": 100000, "$top": {"root": UID 1}, "$objects": ["$null",
// <bool>]}).
std::string encodeBooleanArchive(bool value);

// The root boolean of such an archive (an integer root 0 or 1 reads as well); nothing for
// bytes that are not one.
std::optional<bool> decodeBooleanArchive(std::string_view bytes);

}  // namespace talvora::platform::keychain
