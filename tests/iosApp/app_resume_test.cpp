// The reader resuming, in a real window under synthetic input over the devserver, a session
// played before (on another device): own words, chosen options and continues. Its stage
// shows the last scene's pictures, and its transcript a "You" card with the reader's words
// for every turn. A picture of each step is saved.

#include <gtest/gtest.h>

#include <SDL.h>

#include <set>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "platform/ui/ui.hpp"
#include "tests/iosApp/reader_window.hpp"
#include "tests/platform/ui/window_test_support.hpp"
#include "tests/platform/ui/x11_input.hpp"

namespace talvora::ios {
namespace {

[[maybe_unused]] const bool keepVideoLoaded = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;

namespace json = boost::json;
using ui::testing::runFor;
using ui::testing::runUntil;

// Posts to the devserver's own routes, as another device's app does.
json::object post(tools::devserver::DevServer& server, const std::string& path, const json::object& body) {
  tools::devserver::DevRequest request{.method = "POST", .target = path, .path = path, .body = json::serialize(body)};
  request.headers = {{"Content-Type", "application/json"}, {"Host", "127.0.0.1:" + std::to_string(server.port())}};
  const auto reply = server.routes().dispatch(request);
  if (!reply || reply->status >= 300) throw std::runtime_error("the devserver refused " + path);
  return json::parse(reply->body).as_object().at("data").as_object();
}

// The texts of the window in reading order, as assistive technology reads them.
std::vector<std::string> textsInOrder(ui::LayoutNode& root) {
  std::vector<std::string> out;
  std::vector<ui::SemanticsNode> stack{ui::buildSemanticsTree(root)};
  while (!stack.empty()) {
    ui::SemanticsNode n = std::move(stack.back());
    stack.pop_back();
    for (const auto& t : n.config.text) out.push_back(t);
    for (auto c = n.children.rbegin(); c != n.children.rend(); ++c) stack.push_back(std::move(*c));
  }
  return out;
}

std::optional<ui::Offset> centreOfDescription(ui::LayoutNode& root, const std::string& description) {
  std::vector<ui::SemanticsNode> stack{ui::buildSemanticsTree(root)};
  while (!stack.empty()) {
    ui::SemanticsNode n = std::move(stack.back());
    stack.pop_back();
    for (const auto& d : n.config.contentDescription)
      if (d == description) return ui::testing::centreOf(n.bounds);
    for (auto& c : n.children) stack.push_back(std::move(c));
  }
  return std::nullopt;
}

TEST(AppResume, AResumedSessionShowsEveryReadersTurnWithItsWords) {
  ui::testing::XInput x;
  if (!x.ok() || !x.canType()) GTEST_SKIP() << "no X display with the test extension";
  testing::ReaderWindow app;
  if (auto why = app.open()) GTEST_SKIP() << *why;
  auto& loop = app.loop;
  auto& host = app.host;

  // The session as another device played it.
  const std::string id = std::string(
      post(app.server, "/api/v1/sessions/start", {{"story_id", "paper-moon"}}).at("session_id").as_string());
  const std::string turns = "/api/v1/sessions/" + id + "/messages";
  post(app.server, "/api/v1/sessions/" + id + "/intro", {});
  const std::vector<json::object> played = {
      {{"content", "#choices I knock"}},
      {{"choice_id", "right"}},
      {{"action", json::object{{"verb", "observe"}}}},
      {{"content", "#choices I listen"}},
      {{"choice_id", "left #voice #pause=30"}},
      {{"action", json::object{{"verb", "observe"}, {"source", "autoplay"}}}},
      {{"content", "I ring the bell"}},
      {{"content", "I sign the register"}},
  };
  int n = 0;
  for (json::object turn : played) {
    turn["request_id"] = "played-" + std::to_string(++n);
    post(app.server, turns, turn);
  }
  const std::set<std::string> words = {"#choices I knock",   "Take the right stair", "Start or continue",
                                       "#choices I listen",  "Take the left stair",  "I ring the bell",
                                       "I sign the register"};

  auto waitFor = [&](const std::string& text) {
    return runUntil(
        loop, [&] { return app.shows(text); }, std::chrono::seconds(20));
  };
  int step = 0;
  auto picture = [&](const std::string& name) {
    runFor(loop, std::chrono::milliseconds(300));
    EXPECT_TRUE(host->saveScreenshot(
        (ui::testing::snapshotDir() / ("app_resume_" + std::to_string(++step) + "_" + name + ".png")).string()));
  };

  ASSERT_TRUE(waitFor("Register"));
  SDL_Window* sdl = ui::testing::newestWindow();
  ASSERT_NE(sdl, nullptr);
  x.focus(sdl);
  runFor(loop, std::chrono::milliseconds(200));
  ui::testing::Pointer pointer(x, loop, *host, sdl);
  auto click = [&](const std::string& text) { ASSERT_TRUE(pointer.click(text, std::chrono::seconds(20))) << text; };
  auto typeInto = [&](const std::string& label, const std::string& text) {
    ASSERT_TRUE(pointer.clickInto(label, std::chrono::seconds(30))) << label;
    std::size_t sent = 0;
    while (sent < text.size()) {
      const std::size_t typed = x.type(text.substr(sent));
      ASSERT_GT(typed, 0u);
      sent += typed;
      runFor(loop, std::chrono::milliseconds(50));
    }
  };
  click("Sign in");
  ASSERT_TRUE(waitFor("Welcome back"));
  typeInto("Email", "ann@example.com");
  typeInto("Password", "a long password");
  click("Sign in");
  ASSERT_TRUE(waitFor("Discover")) << "not signed in";

  // Resumed from the sessions tab: the stage shows its last scene (the sky and fog layers).
  host->deliverUrl("talvora://app/sessions");
  ASSERT_TRUE(waitFor("Your sessions"));
  click("Paper Moon Motel");
  ASSERT_TRUE(waitFor("Describe your own action")) << "the player shows no input";
  runFor(loop, std::chrono::seconds(2));
  picture("stage");

  // The transcript, read from its end to its start: every reader's card has its words. Its
  // button is at the end of the stage's bar, scrolled into the window first.
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(sdl, &width, &height);
  std::optional<ui::Offset> transcript;
  ASSERT_TRUE(runUntil(loop, [&] {
    transcript = centreOfDescription(host->composition().rootNode(), "Transcript");
    if (!transcript || transcript->x < static_cast<float>(width) - 8) return transcript.has_value();
    EXPECT_TRUE(pointer.wheel({static_cast<float>(width) / 2, transcript->y}, 3, 0));
    return false;
  }));
  runFor(loop, std::chrono::milliseconds(500));  // the bar's scroll comes to rest
  transcript = centreOfDescription(host->composition().rootNode(), "Transcript");
  ASSERT_TRUE(transcript.has_value());
  ASSERT_TRUE(pointer.clickAt(*transcript));
  const bool opened = waitFor("I sign the register");
  picture("transcript_end");
  ASSERT_TRUE(opened) << "the transcript shows no last turn";
  std::set<std::string> seen;
  std::size_t emptyCards = 0;
  const ui::Offset middle{static_cast<float>(width) / 2, static_cast<float>(height) / 2};
  for (int page = 0; page < 40 && !seen.contains("#choices I knock"); ++page) {
    const auto texts = textsInOrder(host->composition().rootNode());
    for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
      if (texts[i] != "You") continue;
      if (texts[i + 1].empty()) ++emptyCards;
      seen.insert(texts[i + 1]);
    }
    ASSERT_TRUE(pointer.wheel(middle, 0, -3));
    runFor(loop, std::chrono::milliseconds(150));
  }
  picture("transcript_start");
  EXPECT_EQ(seen, words);
  EXPECT_EQ(emptyCards, 0u);

  x.restoreKeyboard();
}

}  // namespace
}  // namespace talvora::ios
