#pragma once
// Random identifiers.

#include <string>

namespace talvora::platform::text {

// Version 4 UUID, lower-case "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", from the kernel's
// CSPRNG. Throws std::system_error when no random bytes can be had.
std::string randomUuidV4();

}  // namespace talvora::platform::text
