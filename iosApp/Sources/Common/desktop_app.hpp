#pragma once
// The app type of both desktop editions: one window of the hosted UI, the application
// delegate attached before the window shows, one running instance per bundle id, and the
// command line's URLs handed to the router.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "iosApp/Sources/Common/talvora_root_view.hpp"
#include "mobile/shared-ios/app/ios_app_session.hpp"

namespace talvora::ios {

struct CommandLine {
  std::vector<std::string> urls;          // --open-url URL (a trailing --open-url is ignored)
  std::optional<std::string> bundle;      // --bundle DIR: the bundle folder, else the executable's
  std::optional<std::string> screenshot;  // --screenshot PATH: a PNG once the first frames settled
  bool quitAfterScreenshot = false;       // --quit-after-screenshot
  bool reportStartup = false;             // --report-startup: first frame and memory on stderr
  bool signalFirstFrame = false;          // --signal-first-frame: one line on stdout at the first frame
  bool help = false;                      // --help
  std::optional<std::string> error;       // what did not read
  bool operator==(const CommandLine&) const = default;
};

CommandLine parseCommandLine(const std::vector<std::string>& args);

// The shared module's entry of an edition: the environment name, API base URL, bundle id and router, plus the desktop's
// host services.
using DesktopEntry = std::function<HostedViewController(
    const std::string& environmentName, const std::string& apiBaseUrl, const std::string& bundleId,
    shared::ios::IosDeepLinkRouter& router, shared::ios::AppHost host)>;

struct DesktopEdition {
  bool creator = false;
  std::string programName;  // "talvora-reader"
  std::string windowTitle;
  DesktopEntry creatorEntry;
  DesktopEntry readerEntry;
};

// Runs the edition until its window closes; the process's exit status.
int runDesktopApp(const DesktopEdition& edition, int argc, char** argv);

}  // namespace talvora::ios
