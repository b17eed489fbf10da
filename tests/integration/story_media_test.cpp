// The stand-in's stories as the app reads them: each scene's pictures, portrait, still and
// clip named the way a real backend names them and served by the devserver itself, the
// covers likewise, and the reader's turns stored with their words.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/network/catalogue_api.hpp"
#include "core/network/sessions_api.hpp"
#include "core/network/talvora_http_client.hpp"
#include "feature/session/engine/turn_result_reducer.hpp"
#include "feature/session/scene/cinematic_scene.hpp"
#include "platform/http/curl_engine.hpp"
#include "platform/image/image_decoder.hpp"
#include "tests/integration/loopback.hpp"
#include "tools/devserver/dev_server.hpp"

namespace talvora::integration {
namespace {

using namespace core;
using feature::session::CinematicScene;
using feature::session::TurnAudio;
using network::SessionsApi;
using platform::json::JsonElement;
using platform::json::JsonObject;
using tools::devserver::DevServer;

// The client is built with this provider, so its language is "en" whatever the machine running the
// test is set to.
class EnglishLocale final : public common::LocaleProvider {
 public:
  std::string languageTag() const override { return "en"; }
};

// What get() copies out of a response, so a test can check status, type and body after the
// coroutine and its response are gone.
struct Fetched {
  int status = 0;
  std::string contentType;
  std::string body;
};

class StoryMedia : public ::testing::Test {
 protected:
  // The order matters: the base URL is read from a server already started, and it is in env before
  // the client is built from env.
  void SetUp() override {
    server.start();
    env.apiBaseUrl = server.baseUrl();
    client = network::talvoraHttpClient(engine, env, std::make_shared<EnglishLocale>());
  }

  // Asks for a URL directly through the client instead of through SessionsApi, so the test sees
  // the raw status, type and bytes. Without a range no Range header is set.
  Fetched get(const std::string& url, std::optional<std::string> range = std::nullopt) {
    platform::http::HttpRequest request{.url = url};
    if (range) request.headers.set("Range", *range);
    // The coroutine lambda takes the client and request as parameters and captures nothing:
    // parameters are kept in the coroutine's frame, while captures would live in the closure
    // object and dangle if that went first.
    return runReal([](std::shared_ptr<platform::http::HttpClient> c,
                      platform::http::HttpRequest r) -> platform::async::Task<Fetched> {
      platform::http::HttpResponse response = co_await c->send(std::move(r));
      // An answer without a Content-Type becomes an empty string, so the caller's comparison fails
      // with a message instead of throwing here.
      Fetched f{response.status(), response.contentTypeHeader().value_or(""), {}};
      f.body = co_await response.readBody();
      co_return f;
    }(client, std::move(request)));
  }

  // A picture the app can draw: served here, as PNG, and decodable.
  platform::image::Bitmap picture(const std::string& url) {
    // rfind from position 0 can only match at the start, so this is a prefix test. The slash
    // closes the port number: without it a base ending in 80 would also accept 8080. These are
    // EXPECTs because ASSERT needs a function returning void; callers check the bitmap for
    // emptiness themselves.
    EXPECT_EQ(url.rfind(server.baseUrl() + "/", 0), 0u) << url;
    const Fetched f = get(url);
    EXPECT_EQ(f.status, 200) << url;
    EXPECT_EQ(f.contentType, "image/png") << url;
    return platform::image::decodeImage(f.body);
  }

  // Declared first and so destroyed last: the client and the engine are released while the server
  // still exists.
  DevServer server;
  std::shared_ptr<platform::http::CurlEngine> engine = std::make_shared<platform::http::CurlEngine>();
  common::BuildEnvironment env;
  std::shared_ptr<platform::http::HttpClient> client;
};

// Alpha is the top byte of a pixel: 0x80112233 shifted by 24 gives 0x80, below 0xFF, so one such
// pixel is enough. A bitmap with no pixels gives false, the same as an opaque one, so callers rule
// out an empty picture first.
bool hasTransparency(const platform::image::Bitmap& b) {
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x)
      if ((b.pixel(x, y) >> 24) < 0xFF) return true;
  return false;
}

TEST_F(StoryMedia, EveryKindOfSceneMediaIsNamedAndServedByTheStandIn) {
  SessionsApi sessions(client);
  const std::string id = runReal(sessions.startForStory("harbour-lights")).effectiveId();
  // The opening goes in at index 0 and the four turns follow, which makes five scenes to hold
  // against the five rows of `expected`.
  std::vector<std::optional<JsonObject>> cinematics{runReal(sessions.intro(id)).cinematic};
  // Each turn gets its own request id, "media-1" to "media-4", because a repeated id is answered
  // with the turn already made and the scenes would not move on.
  for (int turn = 1; turn <= 4; ++turn) {
    const model::TurnResultDto result =
        runReal(sessions.sendTurn(id, {.content = "Look around", .requestId = "media-" + std::to_string(turn)}));
    ASSERT_TRUE(result.response.has_value());
    cinematics.push_back(result.response->cinematic);
  }

  // The opening and the turns as the stage reads them: layers, portrait, still, video.
  struct Expected {
    std::size_t layers;
    bool still;
    bool video;
  };
  // Rows go by position: the opening has two layers, turn 1 only the portrait, turn 2 a still,
  // turn 3 a video, and turn 4 layers again.
  const Expected expected[] = {
      {2, false, false}, {0, false, false}, {0, true, false}, {0, false, true}, {2, false, false}};
  const feature::session::TurnResultReducer reducer(std::nullopt);
  for (std::size_t i = 0; i < cinematics.size(); ++i) {
    SCOPED_TRACE("scene " + std::to_string(i));
    ASSERT_TRUE(cinematics[i].has_value());
    const std::optional<JsonElement> cinematic(*cinematics[i]);
    // An empty scene, and below it an empty TurnAudio, is passed in on every round instead of the
    // last result, so what is checked comes from this scene's JSON alone.
    const CinematicScene scene = feature::session::parseCinematicScene(cinematic, CinematicScene{});
    const TurnAudio audio = reducer.audio(cinematic, TurnAudio{});
    ASSERT_EQ(scene.layers.size(), expected[i].layers);
    EXPECT_EQ(audio.sceneImageUrl.has_value(), expected[i].still);
    EXPECT_EQ(audio.videoUrl.has_value(), expected[i].video);
    // The keeper stands in every scene, with a portrait that has a transparent ground.
    ASSERT_EQ(scene.portraits.size(), 1u);
    ASSERT_TRUE(scene.portraits[0].imageUrl.has_value());
    const auto portrait = picture(*scene.portraits[0].imageUrl);
    ASSERT_FALSE(portrait.empty());
    EXPECT_TRUE(hasTransparency(portrait));
    if (scene.layers.size() == 2) {
      // An opaque sky behind, a fog with alpha in front, both drifting.
      const auto sky = picture(scene.layers[0].imageUrl);
      const auto fog = picture(scene.layers[1].imageUrl);
      ASSERT_FALSE(sky.empty() || fog.empty());
      EXPECT_FALSE(hasTransparency(sky));
      EXPECT_TRUE(hasTransparency(fog));
      for (const auto& layer : scene.layers) {
        EXPECT_EQ(layer.motionMode, "drift");
        EXPECT_GT(layer.motionAmount, 0.0f);
      }
    }
    // The EXPECTs above let the loop go on after a mismatch, so each optional is tested before it
    // is dereferenced.
    if (audio.sceneImageUrl) {
      EXPECT_FALSE(picture(*audio.sceneImageUrl).empty());
    }
    if (audio.videoUrl) {
      const Fetched clip = get(*audio.videoUrl);
      EXPECT_EQ(clip.status, 200);
      EXPECT_EQ(clip.contentType, "video/webm");
      EXPECT_EQ(clip.body.substr(0, 4), "\x1A\x45\xDF\xA3");  // the container's magic
      // Players that read by ranges get the bytes they ask for.
      const Fetched part = get(*audio.videoUrl, "bytes=4-11");
      EXPECT_EQ(part.status, 206);
      // Both ends of a range are inclusive: 4-11 is eight bytes, hence substr(4, 8).
      EXPECT_EQ(part.body, clip.body.substr(4, 8));
      // A range starting at the size begins one past the last byte. A clip of 100 bytes has
      // offsets 0 to 99, so "bytes=100-" cannot be satisfied.
      EXPECT_EQ(get(*audio.videoUrl, "bytes=" + std::to_string(clip.body.size()) + "-").status, 416);
    }
  }

  // A turn may name its media; a stored session's scenes carry theirs too.
  const model::TurnResultDto chosen =
      runReal(sessions.sendTurn(id, {.content = "#media=video Wait", .requestId = "media-chosen"}));
  ASSERT_TRUE(chosen.response && chosen.response->cinematic);
  EXPECT_TRUE(reducer.audio(std::optional<JsonElement>(*chosen.response->cinematic), TurnAudio{}).videoUrl);
  // A different session from the one played above, so its scenes come from what the server holds
  // and not from this test's turns.
  const model::MessagesPageDto stored = runReal(sessions.messages("sess-harbour", 50, 0, false));
  std::size_t withLayers = 0;
  for (const auto& m : stored.messages) {
    if (m.role != "assistant") continue;
    ASSERT_TRUE(m.cinematic.has_value()) << m.messageId;
    // The comparison yields a bool, so each scene with at least one layer adds 1.
    withLayers += !feature::session::parseCinematicScene(std::optional<JsonElement>(*m.cinematic), {}).layers.empty();
  }
  EXPECT_EQ(withLayers, 1u);  // the opening
}

TEST_F(StoryMedia, TheCoversAreServedByTheStandIn) {
  network::DiscoveryApi discovery(client);
  const model::FeedDto feed = runReal(discovery.feed(20, 0));
  ASSERT_FALSE(feed.stories.empty());
  std::set<std::string> covers;
  for (const auto& story : feed.stories) {
    ASSERT_TRUE(story.coverUrl.has_value()) << story.storyId;
    const auto cover = picture(*story.coverUrl);
    EXPECT_FALSE(cover.empty()) << story.storyId;
    // The set holds the bytes, not the URLs, so two addresses serving the same picture count once.
    // They are fetched again because picture() hands back only the decoded bitmap.
    covers.insert(get(*story.coverUrl).body);
  }
  EXPECT_GT(covers.size(), 1u);  // not one picture for every story
}

TEST_F(StoryMedia, TheReadersTurnsAreStoredWithTheirWords) {
  SessionsApi sessions(client);
  const std::string id = runReal(sessions.startForStory("night-train")).effectiveId();
  runReal(sessions.intro(id));
  // Both actions share a verb and differ only in the source, which is looked up again in the
  // stored message at the end.
  const model::TurnActionDto observe{.verb = "observe"};
  const model::TurnActionDto autoplay{.verb = "observe", .source = "autoplay"};
  struct Turn {
    model::TurnRequestDto request;
    const char* type;
    const char* content;
  };
  // The order of the rows counts: t1 and t4 ask for options, and t2 and t5 then pick one by id.
  // Typed content is stored with its tags, but a choice is stored as the option's text with the
  // tags dropped, so "left #voice #pause=30" becomes "Take the left stair".
  const Turn turns[] = {
      {{.content = "#choices Look around", .requestId = "t1"}, "user_input", "#choices Look around"},
      {{.choiceId = "right", .requestId = "t2"}, "user_input", "Take the right stair"},
      {{.requestId = "t3", .action = observe}, "passive_continue", ""},
      {{.content = "#choices", .requestId = "t4"}, "user_input", "#choices"},
      {{.choiceId = "left #voice #pause=30", .requestId = "t5"}, "user_input", "Take the left stair"},
      {{.requestId = "t6", .action = autoplay}, "passive_continue", ""},
      // An option never offered: its id's words.
      {{.choiceId = "north #pause=1", .requestId = "t7"}, "user_input", "north"},
  };
  for (const Turn& t : turns) runReal(sessions.sendTurn(id, t.request));

  const model::MessagesPageDto page = runReal(sessions.messages(id, 50, 0, false));
  // Pointers into page.messages, valid because page is const and outlives them.
  std::vector<const model::MessageDto*> readers;
  for (const auto& m : page.messages)
    if (m.role == "user") readers.push_back(&m);
  // Must stop the test on a mismatch, since the loop and readers[5] below index by the table's
  // positions.
  ASSERT_EQ(readers.size(), std::size(turns));
  for (std::size_t i = 0; i < std::size(turns); ++i) {
    SCOPED_TRACE(turns[i].request.requestId);
    EXPECT_EQ(readers[i]->messageType, turns[i].type);
    EXPECT_EQ(readers[i]->content, turns[i].content);
  }
  // The continue keeps its action; an answer that offered options keeps them for a resume.
  ASSERT_TRUE(readers[5]->actionMeta.has_value());
  // Index 5 is t6, the autoplay turn.
  const auto source = readers[5]->actionMeta->find("source");
  ASSERT_TRUE(source.has_value());
  EXPECT_EQ(source->stringContent(), "autoplay");
  std::vector<std::size_t> offering;
  for (std::size_t i = 0; i < page.messages.size(); ++i)
    if (page.messages[i].choiceMeta) offering.push_back(i);
  // The answers to t1 and t4, the two turns that carry #choices.
  ASSERT_EQ(offering.size(), 2u);
  EXPECT_EQ(page.messages[offering[0]].choiceMeta->choices.at(1).text, "Take the right stair");
}

}  // namespace
}  // namespace talvora::integration
