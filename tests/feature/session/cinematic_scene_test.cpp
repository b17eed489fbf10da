/*
 * Checks how scene JSON becomes a CinematicScene, and how emotion names are folded, by comparing
 * parsed values with expected ones. The small helpers wrap a JSON fragment in the objects around
 * it, so a case spells out only the fields it is about. A parse takes the previous scene as well,
 * because an answer that builds nothing keeps that scene's content. The cases lean heavily on
 * malformed input: wrong types, blank text and numbers out of range must lead to defaults or
 * dropped items and not to a failed parse.
 */
#include "feature/session/scene/cinematic_scene.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json/json_parser.hpp"

namespace talvora::feature::session {
namespace {

using platform::json::parseJson;

// Version 4 lets the tests tell a scene returned untouched (4) from one that went through a parse
// (5).
CinematicScene previousScene() {
  CinematicScene s;
  s.layers = {SceneLayer{.imageUrl = "old.png"}};
  s.lighting = "dim";
  s.version = 4;
  return s;
}

CinematicScene parse(const std::string& json, const CinematicScene& previous = {}) {
  return parseCinematicScene(parseJson(json), previous);
}

// The argument is the whole value of background_layers, brackets included, which lets a case pass
// something other than an array.
std::vector<SceneLayer> layers(const std::string& layersJson) {
  return parse(R"({"visual":{"background_layers":)" + layersJson + "}}").layers;
}

// The image URL is supplied because a layer without one is dropped, and at(0) would then throw.
// The fields must be at least one JSON member, since they follow a comma.
SceneLayer layer(const std::string& fields) { return layers("[{\"image_url\":\"a\"," + fields + "}]").at(0); }

TEST(ParseCinematicScene, AbsentEmptyOrMisplacedObjectsKeepThePreviousScene) {
  const CinematicScene previous = previousScene();
  // With no JSON element to read, the previous scene comes back as it was, version included.
  EXPECT_EQ(parseCinematicScene(std::nullopt, previous), previous);
  EXPECT_EQ(parseCinematicScene(platform::json::JsonElement(), previous), previous);
  // Here an object is present but nothing can be built from it: layers outside visual, an
  // incomplete manifest, or blank lighting. The content stays, yet the version still rises from 4
  // to 5.
  for (const char* json :
       {R"({})", R"({"visual":"stage"})", R"({"background_layers":[{"image_url":"a"}]})",
        R"({"visual":{"procedural_manifest":{"schema_version":1}}})", R"({"visual":{"lighting":"  "}})"}) {
    CinematicScene expected = previous;
    expected.version = 5;
    EXPECT_EQ(parse(json, previous), expected) << json;
  }
}

TEST(ParseCinematicScene, AnythingBuiltReplacesEveryPart) {
  // One speech line is enough to replace the whole scene. The old layer and the "dim" lighting are
  // not merged in.
  const auto scene = parse(R"({"dialogue":[{"speaker":"Mara"}]})", previousScene());
  EXPECT_EQ(scene.version, 5);
  EXPECT_TRUE(scene.layers.empty());
  EXPECT_EQ(scene.lighting, std::nullopt);
  ASSERT_EQ(scene.dialogue.size(), 1U);
  EXPECT_EQ(scene.dialogue[0], (SceneSpeech{"Mara", "neutral", {}, false}));
}

TEST(ParseCinematicScene, LayersAreNumberedDroppedAndSorted) {
  // Without a z_index a layer takes its place among the objects of the array. The 7 is not counted
  // but the object without an image is, so a is 0, the dropped object 1 and b 2. Layer a has an
  // explicit 2 as well, and the tie is settled by URL.
  const auto sorted =
      layers(R"([{"image_url":"a","z_index":2},{"opacity":0.5},7,{"url":"b"},{"image_url":"c","z_index":0}])");
  ASSERT_EQ(sorted.size(), 3U);
  EXPECT_EQ(sorted[0].imageUrl, "c");
  EXPECT_EQ(sorted[1].imageUrl, "a");
  EXPECT_EQ(sorted[2].imageUrl, "b");
  EXPECT_EQ(sorted[2].zIndex, 2);

  // Equal z: UTF-16 order, where U+FF5E (one unit) comes after U+1F600 (a surrogate pair),
  // unlike in code point order; equal keys keep their input order.
  const auto byUrl = layers(R"([{"image_url":"～","z_index":1,"role":"first"},{"image_url":"😀","z_index":1},)"
                            R"({"image_url":"～","z_index":1,"role":"second"}])");
  ASSERT_EQ(byUrl.size(), 3U);
  EXPECT_EQ(byUrl[0].imageUrl, "😀");
  EXPECT_EQ(byUrl[1].role, "first");
  EXPECT_EQ(byUrl[2].role, "second");
}

TEST(ParseCinematicScene, LayerFieldsDefaultsAndBounds) {
  EXPECT_EQ(layer(R"("z_index":"3")").zIndex, 3);
  EXPECT_EQ(layer(R"("z_index":-2)").zIndex, -2);
  // Only whole-number text counts as a z_index: 2.5, 2.0 and a value beyond 32 bits all fall back
  // to 0, while the string "3" above is accepted.
  EXPECT_EQ(layer(R"("z_index":2.5)").zIndex, 0);
  EXPECT_EQ(layer(R"("z_index":2.0)").zIndex, 0);
  EXPECT_EQ(layer(R"("z_index":99999999999)").zIndex, 0);
  // The ratios are held between 0.01 and 1. Even 1e39, which is too large for a float, ends at 1.
  EXPECT_EQ(layer(R"("width_ratio":0)").widthRatio, 0.01f);
  EXPECT_EQ(layer(R"("width_ratio":4)").widthRatio, 1.0f);
  EXPECT_EQ(layer(R"("height_ratio":"0.5")").heightRatio, 0.5f);
  EXPECT_EQ(layer(R"("width_ratio":1e39)").widthRatio, 1.0f);
  EXPECT_EQ(layer(R"("opacity":0.1)").opacity, 0.1f);  // read straight to the nearest float
  // Opacity, scale and position are not clamped, unlike the ratios, and numbers in strings are
  // read too.
  EXPECT_EQ(layer(R"("opacity":-3,"scale":"2.5","position_x":1.7)"),
            (SceneLayer{.imageUrl = "a", .opacity = -3, .scale = 2.5f, .positionX = 1.7f}));
  EXPECT_EQ(layer(R"("motion":{"mode":"drift"})").motionMode, "drift");
  EXPECT_EQ(layer(R"("motion":{"mode":"drift"})").motionAmount, 0.0f);
  // Mode and amount default separately: an amount alone leaves the mode static, and 3 is cut to 1.
  EXPECT_EQ(layer(R"("motion":{"amount":3})").motionMode, "static");
  EXPECT_EQ(layer(R"("motion":{"amount":3})").motionAmount, 1.0f);
  EXPECT_EQ(layer(R"("motion":"drift")").motionMode, "static");
  // blur_px comes first, but text that is no number makes way for blur.
  EXPECT_EQ(layer(R"("blur_px":"soft","blur":6)").blur, 6.0f);
  EXPECT_EQ(layer(R"("blur_px":2,"blur":6)").blur, 2.0f);
  EXPECT_EQ(layer(R"("fit":"contain","role":"  ")").fit, "contain");
  EXPECT_EQ(layer(R"("role":"  ")").role, "background");
  EXPECT_EQ(layer(R"("fit":true)").fit, "true");
  EXPECT_EQ(layers(R"([{"image_url":"   ","url":"b"}])").at(0).imageUrl, "b");
  EXPECT_EQ(layers(R"([{"image_url":" a "}])").at(0).imageUrl, " a ");  // not trimmed
  // A single layer object in place of the array gives no layers.
  EXPECT_EQ(layers(R"({"image_url":"a"})").size(), 0U);
}

TEST(NormalizeSceneEmotion, TrimsLowerCasesAndFoldsSynonyms) {
  // Names outside the synonym list pass through trimmed and in lower case, as "wistful" does.
  // Trimming and lower-casing go beyond ASCII: the ideographic space counts as blank, and É
  // becomes é.
  const std::pair<std::optional<std::string_view>, std::string> cases[] = {
      {"  scared\t", "fear"},   {"CALM", "neutral"},        {"surprise", "surprised"}, {"Excited", "happy"},
      {" Wistful ", "wistful"}, {"\u3000", "neutral"},      {"", "neutral"},           {std::nullopt, "neutral"},
      {"ÉPRIS", "épris"},       {"surprised", "surprised"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalizeSceneEmotion(in), out) << in.value_or("<absent>");
}

TEST(ParseCinematicScene, SpeechLinesAndVisemes) {
  // Shape names ignore case but are not trimmed, so " wide" gets the 0.3 of an unknown shape
  // instead of 1.0. Times are cut toward zero (120.9 gives 120, -5.5 gives -5) and capped at the
  // largest 32-bit integer, and an end before its start is kept. The string "x" is dropped, which
  // leaves five visemes.
  const auto scene = parse(R"({"dialogue":[
      {"speaker_id":" ","speaker":"ivo","emotion":" Scared ","voice_key":"k1","lipsync":{"phonemes":[
        {"shape":"WIDE","start_ms":120.9,"end_ms":"80"},{"shape":" wide","start_ms":true},{"shape":"neutral"},{},
        {"shape":"Mid","start_ms":-5.5,"end_ms":1e20},"x"]}},
      {"speaker_id":"mara","voice_url":""},
      {"voice_url":"https://v/1"},
      5]})");
  // The bare 5 is dropped, but a line with nothing except a voice URL stays, with an empty
  // speaker.
  ASSERT_EQ(scene.dialogue.size(), 3U);
  const SceneSpeech& ivo = scene.dialogue[0];
  EXPECT_EQ(ivo.speakerId, "ivo");
  EXPECT_EQ(ivo.emotion, "fear");
  EXPECT_TRUE(ivo.hasVoice);
  EXPECT_EQ(ivo.visemes,
            (std::vector<Viseme>{{120, 80, 1.0f}, {0, 0, 0.3f}, {0, 0, 0.0f}, {0, 0, 0.3f}, {-5, 2147483647, 0.5f}}));
  // An empty voice_url does not count as a voice.
  EXPECT_EQ(scene.dialogue[1], (SceneSpeech{"mara", "neutral", {}, false}));
  EXPECT_EQ(scene.dialogue[2], (SceneSpeech{"", "neutral", {}, true}));
}

TEST(ParseCinematicScene, PortraitsFollowTheLastSpeechLineOfTheirSpeaker) {
  // Mara's last line is scared, which folds to fear, so f.png wins over both her earlier line and
  // her own expression. Ivo has no line; his "Surprise" has no matching URL, and portrait_url is
  // then used ahead of the neutral image.
  const auto scene = parse(R"({
    "dialogue":[{"speaker_id":"mara","emotion":"happy"},{"speaker_id":"mara","emotion":"scared"}],
    "visual":{"characters":[
      {"character_id":"mara","name":"Mara","expression":"happy","position":"left",
       "expression_urls":{"happy":"h.png","fear":"f.png"}},
      {"character_id":"ivo","expression":"Surprise","expression_urls":{"neutral":"n.png"},"portrait_url":"p.png"},
      {"name":"Old Tom","expression_urls":{"fear":null,"calm":"c.png","neutral":""},"position":{"x":0.2}},
      {"character_id":"   ","portrait_url":"x.png"},
      {"character_id":"ana","expression_urls":"happy","position":{"y":1}}
    ]}})");
  // Five characters go in; the one with a blank id and no name is dropped, while Old Tom's name
  // also serves as his id.
  ASSERT_EQ(scene.portraits.size(), 4U);
  EXPECT_EQ(scene.portraits[0],
            (ScenePortrait{"mara", "Mara", "f.png", "left", {{"happy", "h.png"}, {"fear", "f.png"}}}));
  EXPECT_EQ(scene.portraits[1], (ScenePortrait{"ivo", "ivo", "p.png", "center", {{"neutral", "n.png"}}}));
  // An empty expression URL still counts; "calm" is never an emotion after folding.
  EXPECT_EQ(scene.portraits[2],
            (ScenePortrait{"Old Tom", "Old Tom", "", "left", {{"calm", "c.png"}, {"neutral", ""}}}));
  EXPECT_EQ(scene.portraits[3], (ScenePortrait{"ana", "ana", std::nullopt, "center", {}}));
}

TEST(ParseCinematicScene, PortraitPositions) {
  // An object is placed by its x alone: 0.2 is left, 0.34 to 0.66 center, 0.7 right. Plain text
  // and numbers are kept as text, even when empty, while null and arrays give center.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"x":0.2})", "left"},
      {R"({"x":0.34})", "center"},
      {R"({"x":0.66})", "center"},
      {R"({"x":0.7})", "right"},
      {R"({})", "center"},
      {R"("stage-left")", "stage-left"},
      {R"("")", ""},
      {R"(3)", "3"},
      {R"(null)", "center"},
      {R"([0.1])", "center"},
      {R"({"x":"0.1"})", "left"},
  };
  for (const auto& [position, expected] : cases) {
    const auto scene = parse(std::string(R"({"visual":{"characters":[{"name":"n","position":)") + position + "}]}}");
    ASSERT_EQ(scene.portraits.size(), 1U) << position;
    EXPECT_EQ(scene.portraits[0].position, expected) << position;
  }
}

TEST(ParseCinematicScene, HotspotsLightingWeather) {
  // Coordinates come from region when it is an object, otherwise from the overlay itself. The door
  // has no size and gets 0.15 each way; the well's label wins over its id, and its out-of-range
  // numbers stay as they are. The third overlay has no name and is dropped.
  const auto scene = parse(R"({"visual":{"overlays":[
      {"id":"door","region":{"x":0.5,"y":0.4}},
      {"label":"well","id":"w","x":-1,"y":2,"width":3,"height":"0.5","region":"left"},
      {"x":0.1}],
    "lighting":3,"weather":""}})");
  EXPECT_EQ(scene.hotspots, (std::vector<SceneHotspot>{{"door", 0.5f, 0.4f, 0.15f, 0.15f}, {"well", -1, 2, 3, 0.5f}}));
  EXPECT_EQ(scene.lighting, "3");
  EXPECT_EQ(scene.weather, std::nullopt);
}

TEST(ParseCinematicScene, ProceduralStageWithCommittedCues) {
  const std::string manifest =
      R"({"schema_version":1,"scene_id":"s1","seed":7,"seed_hex":null,)"
      R"("composition":{"lighting":"dim","weather":"rain","camera":"static","transition":"cut"},)"
      R"("nodes":[{"id":"a","type":"light","template_id":"light.key","z":0,"bounds":[0,0,1,1],"palette":["#ffffff"]}],)"
      R"("cues":[],"cost":{"image_video_requests":0,"additional_live_ai_requests":0,"frame_stream_bytes":0},)"
      R"("manifest_hash":"0000000000000000000000000000000000000000000000000000000000000000"})";
  auto scene = parse(R"({"visual":{"procedural_manifest":)" + manifest +
                     R"(,"committed_visual_cues":[{"kind":"exit","node_id":"a","block_id":"b","at_ms":9}]}})");
  ASSERT_TRUE(scene.procedural);
  // The manifest's own cue list is empty, so this cue can only have come from
  // committed_visual_cues.
  EXPECT_EQ(scene.procedural->cues, (std::vector<ProceduralCue>{{"exit", "a", 9, "b"}}));
  // Committed cues that are not an array are ignored, and the stage still stands.
  scene = parse(R"({"visual":{"procedural_manifest":)" + manifest + R"(,"committed_visual_cues":{"x":1}}})");
  ASSERT_TRUE(scene.procedural);
  EXPECT_TRUE(scene.procedural->cues.empty());
  // A bad extra cue rejects the stage but leaves the rest standing.
  scene = parse(R"({"visual":{"lighting":"dim","procedural_manifest":)" + manifest +
                R"(,"committed_visual_cues":[{"kind":"exit","node_id":"zz","block_id":"b","at_ms":9}]}})");
  EXPECT_FALSE(scene.procedural);
  EXPECT_EQ(scene.lighting, "dim");
}

}  // namespace
}  // namespace talvora::feature::session
