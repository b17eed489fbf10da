#include "platform/host/preferred_languages.hpp"

#include <cstdlib>
#include <string_view>

namespace talvora::platform::host {

namespace {

void addEntry(std::vector<std::string>& out, std::string_view entry) {
  entry = entry.substr(0, entry.find_first_of(".@"));
  if (!entry.empty()) out.emplace_back(entry);
}

// The messages locale as it is set, encoding included ("C.UTF-8" is not "C").
std::optional<std::string> messagesLocale(const std::function<std::optional<std::string>(const char*)>& getenv) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = getenv(name); value && !value->empty()) return value;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> preferredLanguages(const std::function<std::optional<std::string>(const char*)>& getenv) {
  std::vector<std::string> out;
  // As the message catalogues of the desktop read it: the language list counts unless the
  // locale is the plain "C" one (or unset, which is the same), whose users ask for the
  // untranslated texts.
  const auto locale = messagesLocale(getenv);
  const bool plain = !locale || *locale == "C" || *locale == "POSIX";
  if (auto language = plain ? std::nullopt : getenv("LANGUAGE")) {
    std::string_view rest = *language;
    for (;;) {
      const auto colon = rest.find(':');
      addEntry(out, rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = getenv(name)) addEntry(out, *value);
  }
  return out;
}

std::optional<std::string> currentLocale(const std::function<std::optional<std::string>(const char*)>& getenv) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::vector<std::string> entry;
    if (auto value = getenv(name)) addEntry(entry, *value);
    if (!entry.empty()) return entry.front();
  }
  return std::nullopt;
}

namespace {

std::optional<std::string> processEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::string> currentLocale() { return currentLocale(processEnvironment); }

std::vector<std::string> preferredLanguages() { return preferredLanguages(processEnvironment); }

}  // namespace talvora::platform::host
