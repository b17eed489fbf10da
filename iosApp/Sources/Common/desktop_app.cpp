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
#include "core/network/talvora_http_client.hpp"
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

// The later starts' bound when the window draws no first frame.
constexpr std::chrono::milliseconds kLaterStartsAtTheLatest{1000};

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

int printUsage(const DesktopEdition& edition, const CommandLine& line) {
  if (line.error) std::fprintf(stderr, "%s: %s\n", edition.programName.c_str(), line.error->c_str());
  std::fprintf(line.error ? stderr : stdout, kUsage, edition.programName.c_str());
  return line.error ? 2 : 0;
}

std::optional<platform::bundle::Bundle> openBundle(const DesktopEdition& edition, const CommandLine& line) {
  try {
    return line.bundle ? platform::bundle::Bundle::at(*line.bundle) : platform::bundle::Bundle::ofExecutable();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: the bundle does not read: %s\n", edition.programName.c_str(), e.what());
    return std::nullopt;
  }
}

// A second start hands its URLs to the running instance and ends. A bus that does not
// answer in time does not hold the start: this one runs as the first.
bool handedToRunningInstance(const DesktopEdition& edition, const std::string& bundleId,
                             const std::vector<std::string>& urls) {
  switch (platform::desktop::handToRunningInstance(bundleId, urls)) {
    case platform::desktop::RunningInstance::handedOver: return true;
    case platform::desktop::RunningInstance::noAnswer:
      std::fprintf(stderr, "%s: the session bus did not answer within %lld ms; starting as the first instance\n",
                   edition.programName.c_str(), static_cast<long long>(platform::desktop::kBusDeadline.count()));
      break;
    case platform::desktop::RunningInstance::none: break;
  }
  return false;
}

// The first instance's start, step by step (run). The steps' order was set for the first
// frame: threads that wait on nothing start before the display library loads, the window
// opens while they work. Each step's work is kept in members declared in the order the
// steps make it: a start that ends early undoes what it made, in reverse.
class DesktopStart {
 public:
  DesktopStart(const DesktopEdition& edition, const CommandLine& line, const platform::bundle::Bundle& bundle,
               std::string bundleId, Clock::time_point mainEntered, std::optional<std::chrono::milliseconds> beforeMain)
      : edition_(edition),
        line_(line),
        bundle_(bundle),
        bundleId_(std::move(bundleId)),
        mainEntered_(mainEntered),
        beforeMain_(beforeMain),
        windowOptions_{.title = edition.windowTitle} {}
  DesktopStart(const DesktopStart&) = delete;
  DesktopStart& operator=(const DesktopStart&) = delete;

  // Until the window closes; the process's exit status.
  int run() {
    openLocalStore();
    prepareFirstFrame();
    startServices();
    launchDelegate();
    if (!openWindow()) return 1;
    if (!showHostedUi()) return 1;
    reportFirstFrame();
    runUntilClosed();
    shutDown();
    return 0;
  }

 private:
  // The local database opens on a thread of its own while the window opens; the composition
  // root takes it (and meets its failure) where it needs it. Started before the window: a
  // thread made while the display library loads would wait for that.
  void openLocalStore() {
    support_ = core::database::applicationSupportDirectory();
    localStore_ = std::make_shared<shared::ios::LocalStoreOpening>(support_);
  }

  // The bundle's own resources when it carries them, else the shared module's folder. What
  // the first frame draws is decoded and scaled to the window beside the rest of the start;
  // the first composition finds both ready.
  void prepareFirstFrame() {
    const std::filesystem::path resources = bundle_.resourceDirectory();
    std::error_code ec;
    resourceRoot_ = std::filesystem::is_directory(resources / "talvora.shared.ios.resources", ec)
                        ? resources
                        : shared::ios::resources::bundleDirectory();
    ui::setResourceRoot(resourceRoot_);
    firstFrame_ = std::jthread([this, creator = edition_.creator](std::stop_token stop) {
      const auto role = creator ? shared::ios::TalvoraAppRole::CREATOR : shared::ios::TalvoraAppRole::READER;
      try {
        // Made for the window as it asks to open, at one pixel a dp (what most windows, and
        // Xvfb's, open at) while it opens; a window of another size or density has its own
        // made once that is known.
        const ui::Size asked{windowOptions_.width.value, windowOptions_.height.value};
        shared::ios::prepareFirstFrame(role, 1, asked, firstFrameImages_);
        std::unique_lock lock(windowMutex_);
        // A start that ends before its window stops the wait.
        if (!windowSized_.wait(lock, stop, [&] { return windowPx_.has_value(); })) return;
        const ui::Size px = *windowPx_;
        const float density = windowDensity_;
        lock.unlock();
        if (px == asked && density == 1) return;
        firstFrameImages_.clear();
        shared::ios::prepareFirstFrame(role, density, px, firstFrameImages_);
      } catch (...) {
        // The first frame meets the failure again.
      }
    });
  }

  // The main loop and the services the shell and the shared module share.
  void startServices() {
    loop_.emplace();
    main_ = loop_->executor();
    pushState_ = support_ / "push" / (bundleId_.empty() ? std::string("app") : bundleId_);
    // One keychain for the shell and the shared module: without a Secret Service it is the
    // run's memory, and both must see the same items. It opens while the window does; the
    // stored login is read after the first frame.
    keychain_ = platform::keychain::openSystemKeychainInBackground();
    // The desktop's colour scheme, for the window's first frame.
    ui::startReadingSystemAppearance();
    engine_ = std::make_shared<platform::http::CurlEngine>();
    registrations_ = std::make_unique<platform::http::HttpClient>(engine_, platform::http::HttpClientConfig{});
    messaging_.emplace(main_, bundle_, pushState_);
    notifications_.emplace();
    tasks_ = std::make_unique<platform::async::TaskScope>(main_, platform::async::TaskScope::OnFailure::KeepSiblings);
  }

  void launchDelegate() {
    application_.emplace(main_, pushState_);
    delegate_ = TalvoraAppDelegate::make(ShellServices{
        .mainExecutor = main_,
        .bundle = &bundle_,
        .keychain = keychain_,
        .messaging = &*messaging_,
        .notificationCenter = &*notifications_,
        .http = registrations_.get(),
        .tasks = tasks_.get(),
        .identifierForVendor = [support = support_] { return platform::host::identifierForVendor(support); },
        .localeIdentifier = [] { return platform::host::currentLocale().value_or(""); },
        .randomUuid = &randomUpperUuid,
    });
    application_->setDelegate(delegate_);
    delegate_->didFinishLaunching(*application_);
  }

  bool openWindow() {
    try {
      window_ = std::make_unique<ui::WindowHost>(main_, windowOptions_);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", edition_.programName.c_str(), e.what());
      return false;
    }
    {
      const std::lock_guard lock(windowMutex_);
      windowPx_ = window_->sizePx();
      windowDensity_ = window_->density();
    }
    windowSized_.notify_all();
    window_->setQuitHandler([this] { loop_->stop(); });
    // The first composition asks whether the stage may animate; the desktop's answer is read
    // meanwhile. (Not before the window: the display library's loading would hold it up.)
    platform::media::startReadingDesktopMotion();
    return true;
  }

  // The shared module's UI in the window, with the command line's URLs.
  bool showHostedUi() {
    // The shell's engine serves the shared module too: one engine thread, one connection pool.
    appHost_ = shared::ios::AppHost{.mainExecutor = main_,
                                    .applicationSupportDirectory = support_,
                                    .keychain = keychain_,
                                    .parentWindow = window_->foreignHandle(),
                                    .resourceRoot = resourceRoot_,
                                    .httpEngine = engine_,
                                    .localStore = localStore_};
    auto bind = [appHost = *appHost_](const DesktopEntry& entry) -> EntryFunction {
      return [entry, appHost](const std::string& environmentName, const std::string& apiBaseUrl, const std::string& id,
                              shared::ios::IosDeepLinkRouter& router) {
        return entry(environmentName, apiBaseUrl, id, router, appHost);
      };
    };
    entries_ = EntryFunctions{bind(edition_.creatorEntry), bind(edition_.readerEntry)};
    hostView_.emplace(edition_.creator, std::make_shared<shared::ios::IosDeepLinkRouter>());
    shellWindow_.emplace(*window_, [this](ui::WindowPhase phase) {
      if (phase == ui::WindowPhase::Active) delegate_->applicationDidBecomeActive(*application_);
    });
    try {
      hostView_->show(*shellWindow_, bundle_, *entries_,
                      shared::ios::apiBaseUrl(shared::ios::TalvoraEnvironment::STAGING));
    } catch (const shared::ios::LocalStoreUnavailableError& e) {
      std::fprintf(stderr, "%s: %s\n", edition_.programName.c_str(), e.what());
      return false;
    } catch (const core::network::RefusedApiBaseUrl& e) {
      // A setting of the bundle, not a fault of the program: said as such, without a core.
      std::fprintf(stderr, "%s: the bundle's setting API_BASE_URL \"%s\" cannot be used: %s\n",
                   edition_.programName.c_str(), e.url().c_str(), e.why().c_str());
      return false;
    }
    for (const auto& url : line_.urls) window_->deliverUrl(url);
    return true;
  }

  // What the first frame does not need starts once it is on screen (or after a while, should
  // no frame come): the threads they start then do not compete with it.
  void startAfterFirstFrame() {
    if (laterStarted_) return;
    laterStarted_ = true;
    connectScreenReaders();
    serveLaterStarts();
  }

  // Screen readers read the window over the session's accessibility bus, when it has one.
  void connectScreenReaders() {
    accessibility_ =
        std::make_unique<ui::accessibility::WindowAccessibility>(*window_, edition_.programName, edition_.windowTitle);
  }

  // The later starts' URLs come to the window. The name is asked for on the service's
  // thread: the first frame does not wait for the bus.
  void serveLaterStarts() {
    service_ = platform::desktop::ApplicationService::startInBackground(bundleId_, main_,
                                                                        {.open =
                                                                             [this](std::vector<std::string> urls) {
                                                                               for (const auto& url : urls)
                                                                                 window_->deliverUrl(url);
                                                                             },
                                                                         .activate = [this] { window_->raise(); }});
  }

  // The first frame's time and memory as soon as the window presented it; the screenshot
  // once the frames settled.
  void reportFirstFrame() {
    watch_.emplace(main_);
    later_.emplace(main_);
    later_->expires_after(kLaterStartsAtTheLatest);
    later_->async_wait([this](boost::system::error_code e) {
      if (!e) startAfterFirstFrame();
    });
    lastChange_ = Clock::now();
    poll_ = [this] {
      const std::uint64_t frames = window_->framesDrawn();
      if (frames != seenFrames_) {
        seenFrames_ = frames;
        lastChange_ = Clock::now();
      }
      if (Clock::now() - lastChange_ > std::chrono::milliseconds(1500)) {
        const bool saved = window_->saveScreenshot(*line_.screenshot);
        std::fprintf(stderr, "%s: %s %s\n", edition_.programName.c_str(),
                     saved ? "screenshot saved to" : "could not save a screenshot to", line_.screenshot->c_str());
        if (line_.reportStartup)
          std::fprintf(stderr, "%s: resident memory %.1f MB\n", edition_.programName.c_str(), residentMegabytes());
        if (line_.quitAfterScreenshot) {
          loop_->stop();
          return;
        }
      }
      watch_->expires_after(std::chrono::milliseconds(100));
      watch_->async_wait([this](boost::system::error_code e) {
        if (!e) poll_();
      });
    };
    window_->setFirstFrameListener([this] {
      if (line_.signalFirstFrame) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
      }
      if (line_.reportStartup) {
        const auto afterMain = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - mainEntered_);
        std::fprintf(stderr, "%s: first frame %lld ms after main", edition_.programName.c_str(),
                     static_cast<long long>(afterMain.count()));
        if (beforeMain_)
          std::fprintf(stderr, " (%lld ms after the process started)",
                       static_cast<long long>((afterMain + *beforeMain_).count()));
        std::fprintf(stderr, "; resident memory %.1f MB\n", residentMegabytes());
      }
      if (line_.screenshot) boost::asio::post(main_, [this] { poll_(); });
      boost::asio::post(main_, [this] {
        later_->cancel();
        startAfterFirstFrame();
      });
    });
  }

  void runUntilClosed() {
    if (firstFrame_.joinable()) firstFrame_.join();
    window_->composition().imageCache().takeFrom(firstFrameImages_);
    loop_->run();
  }

  // The registrations end before their client; the hosted UI and its graph before the
  // window; the engine last.
  void shutDown() {
    service_.reset();
    watch_->cancel();
    later_->cancel();
    tasks_->cancel();
    loop_->context().restart();
    loop_->context().poll();
    tasks_.reset();
    hostView_->dismantle();
    accessibility_.reset();
    window_.reset();
    loop_->context().poll();
    registrations_.reset();
    delegate_.reset();
    engine_.reset();
  }

  const DesktopEdition& edition_;
  const CommandLine& line_;
  const platform::bundle::Bundle& bundle_;
  const std::string bundleId_;
  const Clock::time_point mainEntered_;
  const std::optional<std::chrono::milliseconds> beforeMain_;
  // openLocalStore
  std::filesystem::path support_;
  std::shared_ptr<shared::ios::LocalStoreOpening> localStore_;
  // prepareFirstFrame
  std::filesystem::path resourceRoot_;
  ui::ScaledImageCache firstFrameImages_;
  std::mutex windowMutex_;
  std::condition_variable_any windowSized_;
  std::optional<ui::Size> windowPx_;
  float windowDensity_ = 1;
  const ui::WindowHostOptions windowOptions_;
  std::jthread firstFrame_;
  // startServices
  std::optional<platform::async::MainLoop> loop_;
  platform::async::Executor main_;
  std::filesystem::path pushState_;
  std::shared_ptr<platform::keychain::Keychain> keychain_;
  std::shared_ptr<platform::http::CurlEngine> engine_;
  std::unique_ptr<platform::http::HttpClient> registrations_;
  std::optional<platform::push::DesktopPushMessaging> messaging_;
  std::optional<platform::desktop::FreedesktopNotificationCenter> notifications_;
  std::unique_ptr<platform::async::TaskScope> tasks_;
  // launchDelegate
  std::optional<DesktopApplication> application_;
  std::shared_ptr<TalvoraAppDelegate> delegate_;
  // openWindow
  std::unique_ptr<ui::WindowHost> window_;
  // showHostedUi
  std::optional<shared::ios::AppHost> appHost_;
  std::optional<EntryFunctions> entries_;
  std::optional<TalvoraHostView> hostView_;
  std::optional<DesktopShellWindow> shellWindow_;
  // reportFirstFrame
  std::optional<boost::asio::steady_timer> watch_;
  std::optional<boost::asio::steady_timer> later_;
  // startAfterFirstFrame: connectScreenReaders, serveLaterStarts
  bool laterStarted_ = false;
  std::unique_ptr<ui::accessibility::WindowAccessibility> accessibility_;
  std::unique_ptr<platform::desktop::ApplicationService> service_;
  std::uint64_t seenFrames_ = 0;
  Clock::time_point lastChange_{};
  std::function<void()> poll_;
};

}  // namespace

int runDesktopApp(const DesktopEdition& edition, int argc, char** argv) {
  const Clock::time_point mainEntered = Clock::now();
  const auto beforeMain = sinceProcessStart();
  const CommandLine line = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (line.help || line.error) return printUsage(edition, line);
  const std::optional<platform::bundle::Bundle> bundle = openBundle(edition, line);
  if (!bundle) return 1;
  std::string bundleId = bundle->bundleIdentifier().value_or("");
  if (handedToRunningInstance(edition, bundleId, line.urls)) return 0;
  // Before the threads that reach the bus start (the keychain's, the motion setting's, the
  // application service's).
  platform::desktop::registerBusTypes();
  DesktopStart start(edition, line, *bundle, std::move(bundleId), mainEntered, beforeMain);
  return start.run();
}

}  // namespace talvora::ios
