#pragma once
// Random identifiers.

#include <cstddef>
#include <string>

namespace talvora::platform::text {

// Version 4 UUID, lower-case "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", from the kernel's
// CSPRNG. Throws std::system_error when no random bytes can be had.
std::string randomUuidV4();

// n bytes from the kernel's CSPRNG; throws std::system_error as randomUuidV4.
std::string randomBytes(std::size_t n);

}  // namespace talvora::platform::text
