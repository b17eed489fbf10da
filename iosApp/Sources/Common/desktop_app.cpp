#include "iosApp/Sources/Common/desktop_app.hpp"

#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

#include "core/database/database_location.hpp"
#include "iosApp/Sources/Common/device_registration.hpp"
#include "iosApp/Sources/Common/talvora_app_delegate.hpp"
#include "mobile/shared-ios/app/app_environment.hpp"
#include "mobile/shared-ios/app/local_store.hpp"
#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "mobile/shared-ios/root/main_view_controller.hpp"
#include "platform/async/main_loop.hpp"
#include "platform/async/task_scope.hpp"
#include "platform/desktop/application_service.hpp"
#include "platform/desktop/freedesktop_notification_center.hpp"
#include "platform/desktop/session_bus.hpp"
#include "platform/host/preferred_languages.hpp"
#include "platform/host/vendor_identifier.hpp"
#include "platform/http/curl_engine.hpp"
#include "platform/http/http_client.hpp"
#include "platform/keychain/keychain.hpp"
#include "platform/media/motion.hpp"
#include "platform/push/desktop_push_messaging.hpp"
#include "platform/ui/accessibility/window_accessibility.hpp"
#include "platform/ui/draw/scaled_image_cache.hpp"
#include "platform/ui/resources/resources.hpp"
#include "platform/ui/runtime/composition.hpp"

namespace talvora::ios {

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    if (a == "--open-url") {
      // The desktop drops an empty %u and leaves the option alone at the end.
      if (auto url = value(); url && !url->empty()) line.urls.push_back(*url);
    } else if (a == "--bundle") {
      line.bundle = value();
      if (!line.bundle) line.error = "--bundle needs a folder";
    } else if (a == "--screenshot") {
      line.screenshot = value();
      if (!line.screenshot) line.error = "--screenshot needs a file";
    } else if (a == "--quit-after-screenshot") {
      line.quitAfterScreenshot = true;
    } else if (a == "--report-startup") {
      line.reportStartup = true;
    } else if (a == "--signal-first-frame") {
      line.signalFirstFrame = true;
    } else if (a == "--help" || a == "-h") {
      line.help = true;
    } else {
      line.error = "unknown argument: " + a;
    }
  }
  return line;
}

namespace {

using Clock = std::chrono::steady_clock;

// How long before main the process started, from the kernel's start time (clock ticks since
// boot); nothing when it cannot be read.
std::optional<std::chrono::milliseconds> sinceProcessStart() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // Field 22 (starttime) follows the state (field 3) and 18 more.
  for (int i = 0; i < 19 && fields >> field; ++i) {}
  unsigned long long ticks = 0;
  if (!(fields >> ticks)) return std::nullopt;
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const double startSeconds = static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  const double nowSeconds = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  return std::chrono::milliseconds(static_cast<long long>((nowSeconds - startSeconds) * 1000));
}

double residentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  unsigned long long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The desktop as the delegate's application: registering with the push service gives the
// installation's device token, on the main thread.
class DesktopApplication final : public Application {
 public:
  DesktopApplication(platform::async::Executor main, std::filesystem::path pushState)
      : main_(std::move(main)), pushState_(std::move(pushState)) {}
  void setDelegate(std::weak_ptr<TalvoraAppDelegate> delegate) { delegate_ = std::move(delegate); }

  void registerForRemoteNotifications() override {
    boost::asio::post(main_, [this] {
      if (auto delegate = delegate_.lock())
        delegate->didRegisterForRemoteNotifications(*this, platform::push::deviceTokenIn(pushState_));
    });
  }

 private:
  platform::async::Executor main_;
  std::filesystem::path pushState_;
  std::weak_ptr<TalvoraAppDelegate> delegate_;
};

// The root view's phases, and the application becoming active for the delegate.
class DesktopShellWindow final : public ShellWindow {
 public:
  DesktopShellWindow(ui::WindowHost& host, std::function<void(ui::WindowPhase)> alsoTell)
      : host_(host), alsoTell_(std::move(alsoTell)) {}
  void setContent(std::function<void()> content) override { host_.setContent(std::move(content)); }
  void setOpenUrlHandler(std::function<void(const std::string&)> handler) override {
    host_.setOpenUrlHandler(std::move(handler));
  }
  void setPhaseHandler(std::function<void(ui::WindowPhase)> handler) override {
    host_.setPhaseHandler([handler = std::move(handler), also = alsoTell_](ui::WindowPhase phase) {
      handler(phase);
      also(phase);
    });
  }

 private:
  ui::WindowHost& host_;
  std::function<void(ui::WindowPhase)> alsoTell_;
};

const char* kUsage =
    "usage: %s [--open-url URL]... [--bundle DIR] [--screenshot PNG [--quit-after-screenshot]] [--report-startup]\n"
    "          [--signal-first-frame]\n";

}  // namespace

int runDesktopApp(const DesktopEdition& edition, int argc, char** argv) {
  const Clock::time_point mainEntered = Clock::now();
  const auto beforeMain = sinceProcessStart();
  const CommandLine line = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (line.help || line.error) {
    if (line.error) std::fprintf(stderr, "%s: %s\n", edition.programName.c_str(), line.error->c_str());
    std::fprintf(line.error ? stderr : stdout, kUsage, edition.programName.c_str());
    return line.error ? 2 : 0;
  }

  std::optional<platform::bundle::Bundle> bundle;
  try {
    bundle = line.bundle ? platform::bundle::Bundle::at(*line.bundle) : platform::bundle::Bundle::ofExecutable();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: the bundle does not read: %s\n", edition.programName.c_str(), e.what());
    return 1;
  }
  const std::string bundleId = bundle->bundleIdentifier().value_or("");

  // A second start hands its URLs to the running instance and ends. A bus that does not
  // answer in time does not hold the start: this one runs as the first.
  switch (platform::desktop::handToRunningInstance(bundleId, line.urls)) {
    case platform::desktop::RunningInstance::handedOver: return 0;
    case platform::desktop::RunningInstance::noAnswer:
      std::fprintf(stderr, "%s: the session bus did not answer within %lld ms; starting as the first instance\n",
                   edition.programName.c_str(), static_cast<long long>(platform::desktop::kBusDeadline.count()));
      break;
    case platform::desktop::RunningInstance::none: break;
  }
  // Before the threads that reach the bus start (the keychain's, the motion setting's, the
  // application service's).
  platform::desktop::registerBusTypes();

  // The local database opens on a thread of its own while the window opens; the composition
  // root takes it (and meets its failure) where it needs it. Started before the window: a
  // thread made while the display library loads would wait for that.
  const std::filesystem::path support = core::database::applicationSupportDirectory();
  const auto localStore = std::make_shared<shared::ios::LocalStoreOpening>(support);

  // The bundle's own resources when it carries them, else the shared module's folder. What
  // the first frame draws is decoded and scaled to the window beside the rest of the start;
  // the first composition finds both ready.
  const std::filesystem::path resources = bundle->resourceDirectory();
  std::error_code ec;
  const std::filesystem::path resourceRoot =
      std::filesystem::is_directory(resources / "talvora.shared.ios.resources", ec)
          ? resources
          : shared::ios::resources::bundleDirectory();
  ui::setResourceRoot(resourceRoot);
  ui::ScaledImageCache firstFrameImages;
  std::mutex windowMutex;
  std::condition_variable_any windowSized;
  std::optional<ui::Size> windowPx;
  float windowDensity = 1;
  const ui::WindowHostOptions windowOptions{.title = edition.windowTitle};
  std::jthread firstFrame([&, creator = edition.creator](std::stop_token stop) {
    const auto role = creator ? shared::ios::TalvoraAppRole::CREATOR : shared::ios::TalvoraAppRole::READER;
    try {
      // Made for the window as it asks to open, at one pixel a dp (what most windows, and
      // Xvfb's, open at) while it opens; a window of another size or density has its own
      // made once that is known.
      const ui::Size asked{windowOptions.width.value, windowOptions.height.value};
      shared::ios::prepareFirstFrame(role, 1, asked, firstFrameImages);
      std::unique_lock lock(windowMutex);
      // A start that ends before its window stops the wait.
      if (!windowSized.wait(lock, stop, [&] { return windowPx.has_value(); })) return;
      const ui::Size px = *windowPx;
      const float density = windowDensity;
      lock.unlock();
      if (px == asked && density == 1) return;
      firstFrameImages.clear();
      shared::ios::prepareFirstFrame(role, density, px, firstFrameImages);
    } catch (...) {
      // The first frame meets the failure again.
    }
  });

  platform::async::MainLoop loop;
  const auto main = loop.executor();
  const std::filesystem::path pushState = support / "push" / (bundleId.empty() ? std::string("app") : bundleId);

  // One keychain for the shell and the shared module: without a Secret Service it is the
  // run's memory, and both must see the same items. It opens while the window does; the
  // stored login is read after the first frame.
  const std::shared_ptr<platform::keychain::Keychain> keychain = platform::keychain::openSystemKeychainInBackground();
  auto engine = std::make_shared<platform::http::CurlEngine>();
  auto registrations = std::make_unique<platform::http::HttpClient>(engine, platform::http::HttpClientConfig{});
  platform::push::DesktopPushMessaging messaging(main, *bundle, pushState);
  platform::desktop::FreedesktopNotificationCenter notifications;
  auto tasks = std::make_unique<platform::async::TaskScope>(main, platform::async::TaskScope::OnFailure::KeepSiblings);

  DesktopApplication application(main, pushState);
  auto delegate = TalvoraAppDelegate::make(ShellServices{
      .mainExecutor = main,
      .bundle = &*bundle,
      .keychain = keychain,
      .messaging = &messaging,
      .notificationCenter = &notifications,
      .http = registrations.get(),
      .tasks = tasks.get(),
      .identifierForVendor = [support] { return platform::host::identifierForVendor(support); },
      .localeIdentifier = [] { return platform::host::currentLocale().value_or(""); },
      .randomUuid = &randomUpperUuid,
  });
  application.setDelegate(delegate);
  delegate->didFinishLaunching(application);

  std::unique_ptr<ui::WindowHost> window;
  try {
    window = std::make_unique<ui::WindowHost>(main, windowOptions);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", edition.programName.c_str(), e.what());
    return 1;
  }
  {
    const std::lock_guard lock(windowMutex);
    windowPx = window->sizePx();
    windowDensity = window->density();
  }
  windowSized.notify_all();
  window->setQuitHandler([&loop] { loop.stop(); });
  // The first composition asks whether the stage may animate; the desktop's answer is read
  // meanwhile. (Not before the window: the display library's loading would hold it up.)
  platform::media::startReadingDesktopMotion();

  // The shell's engine serves the shared module too: one engine thread, one connection pool.
  const shared::ios::AppHost appHost{.mainExecutor = main,
                                     .applicationSupportDirectory = support,
                                     .keychain = keychain,
                                     .parentWindow = window->foreignHandle(),
                                     .resourceRoot = resourceRoot,
                                     .httpEngine = engine,
                                     .localStore = localStore};
  auto bind = [appHost](const DesktopEntry& entry) -> EntryFunction {
    return [entry, appHost](const std::string& environmentName, const std::string& apiBaseUrl, const std::string& id,
                            shared::ios::IosDeepLinkRouter& router) {
      return entry(environmentName, apiBaseUrl, id, router, appHost);
    };
  };
  const EntryFunctions entries{bind(edition.creatorEntry), bind(edition.readerEntry)};

  TalvoraHostView hostView(edition.creator, std::make_shared<shared::ios::IosDeepLinkRouter>());
  DesktopShellWindow shellWindow(*window, [&](ui::WindowPhase phase) {
    if (phase == ui::WindowPhase::Active) delegate->applicationDidBecomeActive(application);
  });
  try {
    hostView.show(shellWindow, *bundle, entries, shared::ios::apiBaseUrl(shared::ios::TalvoraEnvironment::STAGING));
  } catch (const shared::ios::LocalStoreUnavailableError& e) {
    std::fprintf(stderr, "%s: %s\n", edition.programName.c_str(), e.what());
    return 1;
  }
  for (const auto& url : line.urls) window->deliverUrl(url);
  // Screen readers read the window over the session's accessibility bus, when it has one.
  auto accessibility =
      std::make_unique<ui::accessibility::WindowAccessibility>(*window, edition.programName, edition.windowTitle);

  // The name is asked for on the service's thread: the first frame does not wait for the bus.
  auto service =
      platform::desktop::ApplicationService::startInBackground(bundleId, main,
                                                               {.open =
                                                                    [&window](std::vector<std::string> urls) {
                                                                      for (const auto& url : urls)
                                                                        window->deliverUrl(url);
                                                                    },
                                                                .activate = [&window] { window->raise(); }});

  // The first frame's time and memory as soon as the window presented it; the screenshot
  // once the frames settled.
  boost::asio::steady_timer watch(main);
  std::uint64_t seenFrames = 0;
  Clock::time_point lastChange = Clock::now();
  std::function<void()> poll = [&] {
    const std::uint64_t frames = window->framesDrawn();
    if (frames != seenFrames) {
      seenFrames = frames;
      lastChange = Clock::now();
    }
    if (Clock::now() - lastChange > std::chrono::milliseconds(1500)) {
      const bool saved = window->saveScreenshot(*line.screenshot);
      std::fprintf(stderr, "%s: %s %s\n", edition.programName.c_str(),
                   saved ? "screenshot saved to" : "could not save a screenshot to", line.screenshot->c_str());
      if (line.reportStartup)
        std::fprintf(stderr, "%s: resident memory %.1f MB\n", edition.programName.c_str(), residentMegabytes());
      if (line.quitAfterScreenshot) {
        loop.stop();
        return;
      }
    }
    watch.expires_after(std::chrono::milliseconds(100));
    watch.async_wait([&](boost::system::error_code e) {
      if (!e) poll();
    });
  };
  window->setFirstFrameListener([&] {
    if (line.signalFirstFrame) {
      std::fputc('\n', stdout);
      std::fflush(stdout);
    }
    if (line.reportStartup) {
      const auto afterMain = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - mainEntered);
      std::fprintf(stderr, "%s: first frame %lld ms after main", edition.programName.c_str(),
                   static_cast<long long>(afterMain.count()));
      if (beforeMain)
        std::fprintf(stderr, " (%lld ms after the process started)",
                     static_cast<long long>((afterMain + *beforeMain).count()));
      std::fprintf(stderr, "; resident memory %.1f MB\n", residentMegabytes());
    }
    if (line.screenshot) boost::asio::post(main, [&poll] { poll(); });
  });

  if (firstFrame.joinable()) firstFrame.join();
  window->composition().imageCache().takeFrom(firstFrameImages);
  loop.run();

  // The registrations end before their client; the hosted UI and its graph before the
  // window; the engine last.
  service.reset();
  watch.cancel();
  tasks->cancel();
  loop.context().restart();
  loop.context().poll();
  tasks.reset();
  hostView.dismantle();
  accessibility.reset();
  window.reset();
  loop.context().poll();
  registrations.reset();
  delegate.reset();
  engine.reset();
  return 0;
}

}  // namespace talvora::ios
