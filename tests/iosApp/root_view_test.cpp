// The root view's configuration, its one hosted view controller, and what reaches the router.

#include <gtest/gtest.h>

#include "iosApp/Sources/Common/desktop_app.hpp"
#include "iosApp/Sources/Common/talvora_root_view.hpp"
#include "tests/iosApp/shell_fixture.hpp"

namespace talvora::ios {
namespace {

using testing::infoPlist;
using testing::str;
using ui::WindowPhase;

// Handed to the code under test as the fallback API address. It should come back only when the
// bundle's API_BASE_URL is missing or is not a string.
constexpr std::string_view kStaging = "https://api.staging.example";

// Stands in for a real window by keeping the functions the view installs, so a test plays the
// system by calling content, openUrl or phase itself. They are empty until show has run, and
// calling an empty std::function throws.
struct RecordingWindow final : ShellWindow {
  int contents = 0;
  std::function<void()> content;
  std::function<void(const std::string&)> openUrl;
  std::function<void(WindowPhase)> phase;
  void setContent(std::function<void()> c) override {
    ++contents;
    content = std::move(c);
  }
  void setOpenUrlHandler(std::function<void(const std::string&)> h) override { openUrl = std::move(h); }
  void setPhaseHandler(std::function<void(WindowPhase)> h) override { phase = std::move(h); }
};

// What one run of an entry was given. The router is kept as a bare address because the tests only
// ask whether it is the same object, not an equal one.
struct EntryCall {
  bool creator;
  ShellConfiguration config;
  shared::ios::IosDeepLinkRouter* router;
};

// Its entry functions and the controllers they return capture this, so a Recorder has to outlive
// the view that holds them. The tests declare it before the view for that reason.
struct Recorder {
  std::vector<EntryCall> calls;
  int drawn = 0;
  EntryFunctions entries() {
    // The flag is copied into each returned function, so a recorded call tells which of the two
    // entries the view picked.
    auto make = [this](bool creator) -> EntryFunction {
      return [this, creator](const std::string& env, const std::string& api, const std::string& id,
                             shared::ios::IosDeepLinkRouter& router) {
        calls.push_back({creator, {env, api, id}, &router});
        return HostedViewController{nullptr, [this] { ++drawn; }};
      };
    };
    return {make(true), make(false)};
  }
};

// dict goes in as raw XML, which lets a case give a key a value of any kind. The stream is a
// temporary that closes at the end of its statement, so the file is complete before the bundle
// reads it.
platform::bundle::Bundle bundleWith(talvora::testing::TempDir& dir, const std::string& dict) {
  std::ofstream(dir.path() / "Info.plist") << "<plist><dict>" + dict + "</dict></plist>";
  return platform::bundle::Bundle::at(dir.path());
}

// A string is kept exactly, even when empty or padded with spaces, while a missing key or another
// kind gives the fallback. So an integer TALVORA_ENV reads as "staging", but an empty string stays
// "". The bundle identifier falls back to "".
TEST(ShellConfigurationTest, TextsAreTakenAsStoredAndOtherKindsFallBack) {
  struct Case {
    std::string dict;
    ShellConfiguration expected;
  };
  const std::string k = "https://api.staging.example";
  const std::vector<Case> cases = {
      {"", {"staging", k, ""}},
      {"<key>TALVORA_ENV</key><integer>1</integer><key>API_BASE_URL</key><true/>", {"staging", k, ""}},
      {"<key>TALVORA_ENV</key><string/><key>API_BASE_URL</key><string></string>", {"", "", ""}},
      {"<key>TALVORA_ENV</key><string> live </string><key>API_BASE_URL</key><string>https://a.test/ </string>"
       "<key>CFBundleIdentifier</key><string>com.talvora.creator</string>",
       {" live ", "https://a.test/ ", "com.talvora.creator"}},
      {"<key>TALVORA_ENV</key><dict/><key>CFBundleIdentifier</key><array/>", {"staging", k, ""}},
  };
  for (const auto& c : cases) {
    talvora::testing::TempDir dir;
    EXPECT_EQ(readShellConfiguration(bundleWith(dir, c.dict), kStaging), c.expected) << c.dict;
  }
}

TEST(RootView, TheEditionsEntryRunsOnceWithTheBundlesValuesAndTheSharedRouter) {
  talvora::testing::TempDir dir;
  const auto bundle = bundleWith(dir,
                                 "<key>TALVORA_ENV</key><string>production</string><key>API_BASE_URL</key>"
                                 "<string>https://api.talvora.test/</string><key>CFBundleIdentifier</key>"
                                 "<string>com.talvora.creator</string>");
  // Both editions see the same bundle, so the recorded flag is what shows that the view chose by
  // its own creator argument.
  for (bool creator : {true, false}) {
    Recorder recorder;
    auto router = std::make_shared<shared::ios::IosDeepLinkRouter>();
    TalvoraHostView view(creator, router);
    RecordingWindow window;
    view.show(window, bundle, recorder.entries(), kStaging);
    // entries() builds new functions here, but they append to the same calls, so a second run of
    // the entry would make the size 2.
    view.show(window, bundle, recorder.entries(), kStaging);  // a later evaluation
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].creator, creator);
    EXPECT_EQ(recorder.calls[0].config,
              (ShellConfiguration{"production", "https://api.talvora.test/", "com.talvora.creator"}));
    EXPECT_EQ(recorder.calls[0].router, router.get());
    // Drawing happens through the content given to the window. A count of exactly 1 also shows
    // that neither show drew anything by itself.
    window.content();
    EXPECT_EQ(recorder.drawn, 1);
  }
}

TEST(RootView, OpenedUrlsReachTheRouterWholeAndPhasesCountOnlyTheirChanges) {
  talvora::testing::TempDir dir;
  Recorder recorder;
  auto router = std::make_shared<shared::ios::IosDeepLinkRouter>();
  TalvoraHostView view(false, router);
  RecordingWindow window;
  view.show(window, bundleWith(dir, ""), recorder.entries(), kStaging);
  // Nothing fires for the phase the window has when shown.
  EXPECT_EQ(router->foregroundCount().value(), 0);
  EXPECT_EQ(router->backgroundCount().value(), 0);
  EXPECT_EQ(router->route().value(), std::nullopt);

  // The URL is delivered with host, query and fragment; the route that results is the path alone,
  // without its leading slash.
  window.openUrl("talvora://host/stories/abc?tab=2#top");
  EXPECT_EQ(router->route().value(), "stories/abc");

  struct Case {
    std::vector<WindowPhase> phases;
    std::int64_t foreground, background;
  };
  // The expected numbers equal how many Active and Background entries each list holds; Inactive
  // adds to neither. The second case begins with Active although the first ended there, and still
  // expects 1 foreground, so a phase delivered again counts again.
  const std::vector<Case> cases = {
      {{WindowPhase::Active, WindowPhase::Inactive, WindowPhase::Active}, 2, 0},
      {{WindowPhase::Active, WindowPhase::Inactive, WindowPhase::Background}, 1, 1},
      {{WindowPhase::Background, WindowPhase::Inactive, WindowPhase::Active}, 1, 1},
      {{WindowPhase::Inactive}, 0, 0},
  };
  for (const auto& c : cases) {
    // One router serves all the cases and its counts carry over, so each case compares against the
    // values it started with.
    const auto fg = router->foregroundCount().value();
    const auto bg = router->backgroundCount().value();
    for (auto p : c.phases) window.phase(p);
    EXPECT_EQ(router->foregroundCount().value() - fg, c.foreground);
    EXPECT_EQ(router->backgroundCount().value() - bg, c.background);
  }
}

TEST(CommandLineTest, ReadsTheShellsOptions) {
  EXPECT_EQ(parseCommandLine({"--open-url", "talvora://x/library", "--open-url", "talvora://x/a?b#c"}).urls,
            (std::vector<std::string>{"talvora://x/library", "talvora://x/a?b#c"}));
  // The desktop leaves the option alone when it has no URL to give.
  EXPECT_TRUE(parseCommandLine({"--open-url"}).urls.empty());
  EXPECT_FALSE(parseCommandLine({"--open-url"}).error);
  // An empty URL is dropped just like an absent one, so urls holds no blank entry for the shell to
  // open.
  EXPECT_TRUE(parseCommandLine({"--open-url", ""}).urls.empty());
  const CommandLine all =
      parseCommandLine({"--bundle", "/b", "--screenshot", "/s.png", "--quit-after-screenshot", "--report-startup"});
  EXPECT_EQ(all.bundle, "/b");
  EXPECT_EQ(all.screenshot, "/s.png");
  EXPECT_TRUE(all.quitAfterScreenshot);
  EXPECT_TRUE(all.reportStartup);
  EXPECT_FALSE(all.error);
  // Unlike --open-url, --bundle without its value is an error, and so is a bare URL with no option
  // before it.
  EXPECT_TRUE(parseCommandLine({"--bundle"}).error);
  EXPECT_TRUE(parseCommandLine({"talvora://x"}).error);
  EXPECT_TRUE(parseCommandLine({"--help"}).help);
}

}  // namespace
}  // namespace talvora::ios
