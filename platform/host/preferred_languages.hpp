#pragma once
// What the host system says about the user: the preferred languages.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvora::platform::host {

// The user's preferred languages, most preferred first: the entries of LANGUAGE
// (colon-separated), then LC_ALL, LC_MESSAGES and LANG, each without its encoding
// (".UTF-8") or modifier ("@euro"); unset and empty entries are left out. LANGUAGE is not
// read while the locale is the plain "C" or "POSIX" one or none is set ("C.UTF-8" is not
// plain). Reads the process environment. The one source of the user's languages: the
// interface's texts and what the service is asked to answer in both follow its first entry.
std::vector<std::string> preferredLanguages();

// The same over any environment lookup, for tests.
std::vector<std::string> preferredLanguages(const std::function<std::optional<std::string>(const char*)>& getenv);

// The locale the process runs in for messages: the first set and non-empty one of LC_ALL,
// LC_MESSAGES and LANG, without its encoding or modifier; nullopt when none is set.
std::optional<std::string> currentLocale();
std::optional<std::string> currentLocale(const std::function<std::optional<std::string>(const char*)>& getenv);

}  // namespace talvora::platform::host
