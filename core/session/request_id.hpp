#pragma once

#include <string>

namespace talvora::core::session {

// A fresh turn request id: a random version 4 UUID whose 122 random bits come from the
// kernel's secure random source, in its 36-character lower-case text form. Throws
// std::system_error when that source cannot be read.
std::string randomRequestId();

}  // namespace talvora::core::session
