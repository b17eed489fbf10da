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

namespace json = boost::json;
using testing::centreOfDescription;
using testing::textsInOrder;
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

TEST(AppResume, AResumedSessionShowsEveryReadersTurnWithItsWords) {
  testing::Person ann;
  if (auto why = ann.open()) GTEST_SKIP() << *why;
  auto& app = ann.app;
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

  auto picture = [&](const std::string& name) { ann.picture("app_resume", name); };

  ASSERT_TRUE(ann.atLanding());
  auto& pointer = *ann.pointer;
  ASSERT_TRUE(ann.signIn());

  // Resumed from the sessions tab: the stage shows its last scene (the sky and fog layers).
  host->deliverUrl("talvora://app/sessions");
  ASSERT_TRUE(ann.waitFor("Your sessions"));
  ASSERT_TRUE(ann.click("Paper Moon Motel"));
  ASSERT_TRUE(ann.waitFor("Describe your own action")) << "the player shows no input";
  runFor(loop, std::chrono::seconds(2));
  picture("stage");

  // The transcript, read from its end to its start: every reader's card has its words. Its
  // button is at the end of the stage's bar, scrolled into the window first.
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(ann.sdl, &width, &height);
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
  const auto opened = ann.waitFor("I sign the register");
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

  ann.x.restoreKeyboard();
}

}  // namespace
}  // namespace talvora::ios
