#pragma once
// Where the server's accessibles are on the bus, and how the protocol refers to one.

#include <string>

typedef struct _GVariant GVariant;

namespace talvora::ui::accessibility {

inline constexpr const char* kPathPrefix = "/org/a11y/atspi/accessible";
inline constexpr const char* kNullPath = "/org/a11y/atspi/null";

// The path of the frame or a node.
std::string pathOf(int id);
// The accessible as (bus name, path): id 0 is the application (kRootPath).
GVariant* referenceTo(const std::string& busName, int id);

}  // namespace talvora::ui::accessibility
