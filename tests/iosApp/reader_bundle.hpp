#pragma once
// The reader edition over a devserver: a bundle folder whose Info.plist points at it, and
// the real entry over a support folder and keychain of the caller's.

#include <filesystem>
#include <fstream>
#include <string>

#include <memory>
#include <vector>

#include "iosApp/Sources/Common/shared_module_entries.hpp"
#include "iosApp/Sources/Common/talvora_root_view.hpp"
#include "platform/bundle/bundle.hpp"
#include "platform/keychain/keychain.hpp"

namespace talvora::ios::testing {

inline platform::bundle::Bundle readerBundleAt(const std::filesystem::path& dir, const std::string& apiBaseUrl) {
  std::ofstream(dir / "Info.plist")
      << "<plist><dict><key>CFBundleIdentifier</key><string>com.talvora.reader</string><key>API_BASE_URL</key>"
         "<string>" +
             apiBaseUrl + "</string></dict></plist>";
  return platform::bundle::Bundle::at(dir);
}

// In English; resourceRoot as AppHost takes it.
inline EntryFunction readerEntryOver(platform::async::Executor main, std::filesystem::path support,
                                     std::shared_ptr<platform::keychain::Keychain> keychain,
                                     std::filesystem::path resourceRoot = {}) {
  return [reader = readerEntry(), main, support, keychain, resourceRoot](const std::string& env, const std::string& api,
                                                                         const std::string& id,
                                                                         shared::ios::IosDeepLinkRouter& router) {
    return reader(env, api, id, router,
                  shared::ios::AppHost{.mainExecutor = main,
                                       .applicationSupportDirectory = support,
                                       .keychain = keychain,
                                       .preferredLanguages = [] { return std::vector<std::string>{"en"}; },
                                       .resourceRoot = resourceRoot});
  };
}

}  // namespace talvora::ios::testing
