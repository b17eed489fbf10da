/*
 * Supplies an AppScreens whose entries all close over one RecordingScreens, so the app root can
 * run without its real screens. Each entry goes through screen(), which counts a fresh build,
 * notes the session and draws a label, and then hands the callbacks it was given to text buttons
 * that a test can click. The lambdas capture this, so the recorder has to stay in place and
 * outlive the content that uses them.
 */
#pragma once
// Stand-ins for the screens the app root shows: each draws its name and the arguments that
// matter, offers buttons that call its callbacks, and counts how often it was built afresh.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "mobile/shared-ios/root/app_screens.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::shared::ios::testing {

inline const UiStory kStory{.id = "story-1", .title = "The Lantern Road", .tagline = "", .synopsis = ""};
inline const UiPlayerRoute kStoryRoute{.sessionId = "from-detail", .title = "The Lantern Road"};
inline const UiPlayerRoute kSessionRoute{.sessionId = "from-sessions", .title = "Harbour"};

struct RecordingScreens {
  // Times each screen was built afresh (its remembered state made anew).
  std::map<std::string, int> builds;
  // The latest arguments worth checking.
  const StoryLoader* libraryLoader = nullptr;
  // Keeps the address of the argument, not a copy, so it can show whether the same function object
  // came again. Reading through it is valid only while the caller keeps that object alive.
  const std::function<void()>* dashboardCallback = nullptr;
  AppSession* lastSession = nullptr;
  TalvoraEnvironment reportEnvironment{};
  TalvoraAppRole reportRole{};

  AppScreens screens() {
    AppScreens s;
    s.login = [this](TalvoraAppRole role, bool restoring, AppSession& session) {
      screen("login", session);
      ui::Text(std::string("login ") + (role == TalvoraAppRole::READER ? "reader" : "creator") +
               (restoring ? " restoring" : " ready"));
    };
    s.bugReport = [this](TalvoraAppRole role, TalvoraEnvironment environment, AppSession& session,
                         const std::function<void()>& onClose) {
      screen("report", session);
      reportRole = role;
      reportEnvironment = environment;
      button("close report", onClose);
    };
    s.profile = [this](AppSession& session) { screen("profile", session); };
    s.discover = [this](AppSession& session, const StoryCallback& onStory) {
      screen("discover", session);
      // The callback is captured by value, because the click comes after this call has returned
      // and the reference may no longer be good.
      button("pick story", [onStory] { onStory(kStory); });
    };
    s.storyList = [this](const ui::StringResource& title, const StoryLoader& loader, const StoryCallback& onStory) {
      // This entry is given no session, so the null leaves lastSession at what an earlier screen
      // recorded.
      screen("library", nullptr);
      libraryLoader = &loader;
      ui::Text("list " + ui::stringResource(title));
      button("pick story", [onStory] { onStory(kStory); });
    };
    s.storyDetail = [this](const UiStory& story, AppSession& session, const RouteCallback& onRoute) {
      screen("detail", session);
      ui::Text("detail " + story.title);
      button("start story", [onRoute] { onRoute(kStoryRoute); });
    };
    s.sessionList = [this](AppSession& session, const RouteCallback& onRoute) {
      screen("sessions", session);
      button("open session", [onRoute] { onRoute(kSessionRoute); });
    };
    s.player = [this](const UiPlayerRoute& route, AppSession& session, std::int64_t foregroundCount,
                      std::int64_t backgroundCount, const std::function<void()>& onClose,
                      const std::function<void()>& onReport) {
      screen("player", session);
      ui::Text("player " + route.sessionId + " " + std::to_string(foregroundCount) + "/" +
               std::to_string(backgroundCount));
      button("close player", onClose);
      button("report from player", onReport);
    };
    s.creatorHome = [this](AppSession& session, const std::function<void()>& onStories) {
      screen("dashboard", session);
      dashboardCallback = &onStories;
      button("resume", onStories);
    };
    s.creatorStories = [this](AppSession& session) { screen("stories", session); };
    s.worlds = [this](AppSession& session) { screen("worlds", session); };
    s.audience = [this](AppSession& session) { screen("audience", session); };
    s.earnings = [this](AppSession& session) { screen("earnings", session); };
    return s;
  }

 private:
  void screen(const std::string& name, AppSession* session) {
    // The lambda runs only when nothing is remembered at this place yet. Recomposing a screen
    // therefore leaves its count alone, while one that left and came back adds one. The returned 0
    // is merely something to remember.
    ui::remember([&] {
      ++builds[name];
      return 0;
    });
    // Without the check, showing the library would wipe the session noted by the screen before it.
    if (session) lastSession = session;
    ui::Text("screen " + name);
  }
  void screen(const std::string& name, AppSession& session) { screen(name, &session); }
  static void button(const std::string& text, std::function<void()> onClick) {
    ui::TextButton(std::move(onClick), [&] { ui::Text(text); });
  }
};

}  // namespace talvora::shared::ios::testing
