/*
 * Lets a test build an app delegate whose surroundings it controls and can inspect. Constructing
 * the fixture writes the bundle, sets a canned HTTP answer and stores an access token;
 * makeDelegate then hands pointers to the fixture's members to a new delegate. Calls to the
 * messaging and notification fakes are noted by name, and completions are held rather than run, so
 * the test decides when and how a request ends. The fixture must outlive its delegates, which
 * receive raw pointers and closures over it.
 */
#pragma once
// Recording fakes of what the shell's delegate uses of the platform, over a bundle folder
// of the test's own and a virtual-time loop.

#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "iosApp/Sources/Common/talvora_app_delegate.hpp"
#include "platform/async/task_scope.hpp"
#include "platform/async/testing/virtual_time_loop.hpp"
#include "platform/http/testing/fake_http_engine.hpp"
#include "platform/keychain/in_memory_keychain.hpp"
#include "tests/platform/sql/sqlite_files.hpp"

namespace talvora::ios::testing {

// Starts unconfigured, and only configure changes that. Calls are listed in order, so a test can
// check the sequence as well as the presence of a step; isConfigured leaves no trace.
struct FakeMessaging final : platform::push::PushMessaging {
  bool configured = false;
  std::vector<std::string> calls;
  // Held weakly, as the setter receives it: the fake does not keep the delegate alive, so a test
  // has to lock it before use.
  std::weak_ptr<platform::push::MessagingDelegate> delegate;
  // Fetches pile up unanswered, so several can be outstanding and a test may complete them in
  // whatever order it likes.
  std::vector<platform::push::TokenCompletion> fetches;
  std::optional<std::string> apns;

  bool isConfigured() const override { return configured; }
  void configure() override {
    calls.push_back("configure");
    configured = true;
  }
  void setDelegate(std::weak_ptr<platform::push::MessagingDelegate> d) override {
    calls.push_back("setDelegate");
    delegate = std::move(d);
  }
  void setApnsToken(std::string token) override {
    calls.push_back("setApnsToken");
    apns = std::move(token);
  }
  void fetchToken(platform::push::TokenCompletion completion) override {
    calls.push_back("fetchToken");
    fetches.push_back(std::move(completion));
  }
};

struct FakeCenter final : platform::desktop::UserNotificationCenter {
  std::vector<std::string> calls;
  std::weak_ptr<platform::desktop::NotificationCenterDelegate> delegate;
  // Empty until authorization is requested, which tells "never asked" from "asked with 0".
  std::optional<unsigned> options;
  // Holds the latest request only; a second one replaces the first completion without running it.
  platform::desktop::AuthorizationCompletion pending;

  void setDelegate(std::weak_ptr<platform::desktop::NotificationCenterDelegate> d) override {
    calls.push_back("setDelegate");
    delegate = std::move(d);
  }
  void requestAuthorization(unsigned o, platform::desktop::AuthorizationCompletion completion) override {
    calls.push_back("requestAuthorization");
    options = o;
    pending = std::move(completion);
  }
};

struct FakeApplication final : Application {
  int registrations = 0;
  void registerForRemoteNotifications() override { ++registrations; }
};

// Values are inserted as XML, not text, so strings go through str first: {"A", str("b")} becomes
// <key>A</key><string>b</string>. Nothing is escaped. An empty list still gives a valid plist with
// an empty dict.
inline std::string infoPlist(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
  for (const auto& [key, value] : entries) out += "<key>" + key + "</key>" + value;
  return out + "</dict></plist>";
}

inline std::string str(const std::string& s) { return "<string>" + s + "</string>"; }

struct ShellFixture {
  // An empty apiBaseUrl or bundleId leaves its key out of Info.plist altogether, rather than
  // storing an empty string. Without a bundleId no token is stored either, since the keychain
  // entry is named after it.
  explicit ShellFixture(std::string apiBaseUrl = "https://api.talvora.test", bool pushResource = true,
                        std::string bundleId = "com.talvora.reader") {
    std::vector<std::pair<std::string, std::string>> info;
    if (!bundleId.empty()) info.emplace_back("CFBundleIdentifier", str(bundleId));
    info.emplace_back("CFBundleShortVersionString", str("2.3.1"));
    if (!apiBaseUrl.empty()) info.emplace_back("API_BASE_URL", str(apiBaseUrl));
    writeBundle(info, pushResource);
    engine->setResponder([](const platform::http::EngineRequest&) {
      return platform::http::testing::FakeAnswer::json(200, R"({"success":true,"data":{}})");
    });
    if (!bundleId.empty()) signIn(bundleId, "access-1");
  }

  // The files come first because the bundle is opened on the finished folder. The push resource is
  // an empty plist, so tests vary its presence, not its content.
  void writeBundle(const std::vector<std::pair<std::string, std::string>>& info, bool pushResource) {
    std::filesystem::create_directories(dir.path() / "Resources");
    std::ofstream(dir.path() / "Info.plist") << infoPlist(info);
    if (pushResource) std::ofstream(dir.path() / "Resources/GoogleService-Info.plist") << infoPlist({});
    bundle.emplace(platform::bundle::Bundle::at(dir.path()));
  }

  // For com.talvora.reader the token is stored under "com.talvora.reader.auth" and "access_token".
  void signIn(const std::string& bundleId, const std::string& token) {
    keychain->add({bundleId + ".auth", "access_token"}, token);
  }

  // Each call makes a new delegate over the same fakes, so their records add up. The vendor id and
  // locale are read when asked for, so a test can change them after this call; the UUID is fixed
  // to keep results predictable.
  std::shared_ptr<TalvoraAppDelegate> makeDelegate() {
    return TalvoraAppDelegate::make(ShellServices{
        .mainExecutor = loop.executor(),
        .bundle = &*bundle,
        .keychain = keychain,
        .messaging = &messaging,
        .notificationCenter = &center,
        .http = &http,
        .tasks = &tasks,
        .identifierForVendor = [this] { return vendorId; },
        .localeIdentifier = [this] { return locale; },
        .randomUuid = +[] { return std::string("RANDOM-UUID"); },
    });
  }

  // A copy of the requests so far; later ones need another call.
  std::vector<platform::http::EngineRequest> sent() const {
    std::vector<platform::http::EngineRequest> out;
    for (const auto& c : engine->requests()) out.push_back(c.request);
    return out;
  }

  talvora::testing::TempDir dir;
  platform::async::testing::VirtualTimeLoop loop;
  // Optional because it can be opened only once writeBundle has written the folder.
  std::optional<platform::bundle::Bundle> bundle;
  std::shared_ptr<platform::keychain::InMemoryKeychain> keychain =
      std::make_shared<platform::keychain::InMemoryKeychain>();
  FakeMessaging messaging;
  FakeCenter center;
  FakeApplication application;
  std::shared_ptr<platform::http::testing::FakeHttpEngine> engine =
      std::make_shared<platform::http::testing::FakeHttpEngine>();
  // Built from engine, which therefore has to be declared above it; tasks depends on loop in the
  // same way.
  platform::http::HttpClient http{engine, platform::http::HttpClientConfig{}};
  platform::async::TaskScope tasks{loop.executor(), platform::async::TaskScope::OnFailure::KeepSiblings};
  std::optional<std::string> vendorId = std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  std::string locale = "en_US";
};

}  // namespace talvora::ios::testing
