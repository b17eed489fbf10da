/*
 * Turns the storyteller's JSON object into a complete CinematicScene, replacing missing or
 * mistyped values with defaults and dropping entries that lack their key text. The small readers
 * at the top settle what counts as absent, and the read functions build one layer, speech,
 * portrait or hotspot each from them. parseCinematicScene runs them in order: the dialogue has to
 * be read before the characters, because the spoken emotions choose the portraits. The procedural
 * part is left to parseProceduralScene, and an object that yields nothing keeps the previous
 * content under a new version.
 */
#include "feature/session/scene/cinematic_scene.hpp"

#include <algorithm>
#include <map>

#include "feature/session/scene/json_reading.hpp"
#include "platform/text/case.hpp"
#include "platform/text/number_convert.hpp"
#include "platform/text/utf16.hpp"
#include "platform/text/whitespace.hpp"

namespace talvora::feature::session {
namespace {

using platform::json::JsonElement;
using platform::json::QuotedNumbers;
namespace text = platform::text;

// Blank tests and trimming: the Unicode separators and the C0 separators.
constexpr const text::CodePointSet& kBlank = text::kSeparatorWhiteSpace;

// A member of another type counts as absent, so callers need only one fallback.
std::optional<JsonElement> objectMember(const JsonElement& object, std::string_view key) {
  auto member = object.find(key);
  if (member && member->isObject()) return member;
  return std::nullopt;
}

// Text of a string, number or boolean; nothing when blank.
std::optional<std::string> str(const JsonElement& object, std::string_view key) {
  const auto member = object.find(key);
  if (!member) return std::nullopt;
  const auto t = member->primitiveText();
  if (!t || text::isBlank(*t, kBlank)) return std::nullopt;
  return std::string(*t);
}

// Quoted numbers are accepted, so 0.5 and "0.5" read the same.
std::optional<float> number(const JsonElement& object, std::string_view key) {
  const auto member = object.find(key);
  if (!member) return std::nullopt;
  return readFloat(*member, QuotedNumbers::Accept);
}

// The fallback also covers a member that is present but not a number. No range is applied here;
// callers clamp where they need one.
float f(const JsonElement& object, std::string_view key, float fallback) {
  return number(object, key).value_or(fallback);
}

// The value passes through a float, so whole numbers above 2^24 may be rounded: 16777217 reads as
// 16777216. An absent or unreadable value gives 0.
std::int32_t i(const JsonElement& object, std::string_view key) {
  const auto v = number(object, key);
  return v ? text::saturatingToInt32(static_cast<double>(*v)) : 0;
}

// 3 and "3" are whole numbers; 2.5 and 2.0 are not.
std::optional<std::int32_t> strictWhole(const JsonElement& object, std::string_view key) {
  const auto member = object.find(key);
  if (!member) return std::nullopt;
  return member->asInt32(QuotedNumbers::Accept);
}

// Elements that are not objects are skipped, so they do not count towards the ordinal of a layer.
// A missing member or one that is not an array gives an empty list.
std::vector<JsonElement> arr(const JsonElement& object, std::string_view key) {
  std::vector<JsonElement> out;
  const auto member = object.find(key);
  if (!member || !member->isArray()) return out;
  for (const JsonElement& element : member->elements()) {
    if (element.isObject()) out.push_back(element);
  }
  return out;
}

// A primitive other than null, even an empty string.
std::optional<std::string> literal(const JsonElement& value) {
  const auto t = value.primitiveText();
  return t ? std::optional<std::string>(*t) : std::nullopt;
}

// A layer needs a non-blank address, from image_url first and then url; without one it is dropped.
// Every other value has a default.
std::optional<SceneLayer> readLayer(const JsonElement& element, std::int32_t ordinal) {
  SceneLayer layer;
  auto url = str(element, "image_url");
  if (!url) url = str(element, "url");
  if (!url) return std::nullopt;
  layer.imageUrl = std::move(*url);
  // blur_px wins over blur, which is read only when blur_px is absent or not a number.
  const auto blurPx = number(element, "blur_px");
  layer.blur = blurPx ? *blurPx : f(element, "blur", 0.0f);
  layer.opacity = f(element, "opacity", 1.0f);
  layer.fit = str(element, "fit").value_or("cover");
  layer.role = str(element, "role").value_or("background");
  layer.scale = f(element, "scale", 1.0f);
  layer.positionX = f(element, "position_x", 0.5f);
  layer.positionY = f(element, "position_y", 0.5f);
  // The lower bound keeps the box from losing its extent: 0 becomes 0.01, and 3 becomes 1.
  layer.widthRatio = std::clamp(f(element, "width_ratio", 1.0f), 0.01f, 1.0f);
  layer.heightRatio = std::clamp(f(element, "height_ratio", 1.0f), 0.01f, 1.0f);
  // A missing or fractional z_index takes the layer's ordinal, so layers without one stack in
  // input order.
  layer.zIndex = strictWhole(element, "z_index").value_or(ordinal);
  if (const auto motion = objectMember(element, "motion")) {
    layer.motionMode = str(*motion, "mode").value_or("static");
    layer.motionAmount = std::clamp(f(*motion, "amount", 0.0f), 0.0f, 1.0f);
  }
  return layer;
}

// An unknown shape gets the same slightly open mouth as a missing one; case does not matter.
float openness(const std::optional<std::string>& shape) {
  if (!shape) return 0.3f;
  const std::string lower = text::toLowerUnicode(*shape);
  if (lower == "wide" || lower == "open") return 1.0f;
  if (lower == "mid") return 0.5f;
  if (lower == "closed" || lower == "neutral") return 0.0f;
  return 0.3f;
}

// A line without a speaker is kept with an empty id. Phoneme times are taken as they come, with no
// check that the end follows the start.
SceneSpeech readSpeech(const JsonElement& element) {
  SceneSpeech speech;
  auto speaker = str(element, "speaker_id");
  if (!speaker) speaker = str(element, "speaker");
  speech.speakerId = speaker.value_or("");
  const auto emotion = str(element, "emotion");
  speech.emotion = normalizeSceneEmotion(emotion ? std::optional<std::string_view>(*emotion) : std::nullopt);
  if (const auto lipsync = objectMember(element, "lipsync")) {
    for (const JsonElement& phoneme : arr(*lipsync, "phonemes")) {
      speech.visemes.push_back({i(phoneme, "start_ms"), i(phoneme, "end_ms"), openness(str(phoneme, "shape"))});
    }
  }
  // Only the presence of a voice is recorded, not its address or key.
  speech.hasVoice = str(element, "voice_url").has_value() || str(element, "voice_key").has_value();
  return speech;
}

// A primitive is returned as written, even when it is no known position. An object is placed by x
// alone: 0.2 gives "left", 0.5 "center" and 0.8 "right", with both limits belonging to the centre.
// JSON null also gives "center".
std::string position(const JsonElement& element) {
  const auto member = element.find("position");
  if (!member) return "center";
  if (const auto t = literal(*member)) return *t;
  if (member->isObject()) {
    const float x = f(*member, "x", 0.5f);
    if (x < 0.34f) return "left";
    if (x > 0.66f) return "right";
  }
  return "center";
}

// The map holds the emotion of each speaker's last line, keyed by speaker id. It takes precedence
// over the character's own expression, so a speaking character shows the emotion of the speech.
std::optional<ScenePortrait> readPortrait(const JsonElement& element,
                                          const std::map<std::string, std::string>& emotions) {
  ScenePortrait portrait;
  auto id = str(element, "character_id");
  if (!id) id = str(element, "name");
  if (!id) return std::nullopt;
  portrait.speakerId = std::move(*id);

  std::string emotion;
  if (const auto spoken = emotions.find(portrait.speakerId); spoken != emotions.end()) {
    emotion = normalizeSceneEmotion(spoken->second);
  } else {
    const auto expression = str(element, "expression");
    emotion = normalizeSceneEmotion(expression ? std::optional<std::string_view>(*expression) : std::nullopt);
  }

  const auto urls = objectMember(element, "expression_urls");
  if (urls) {
    // All primitive entries are kept under their keys as written, while the lookup below uses the
    // normalised emotion: a line marked "excited" looks for the key "happy".
    for (const auto& [key, value] : urls->members()) {
      if (auto t = literal(value)) portrait.expressionUrls.emplace_back(std::string(key), std::move(*t));
    }
    if (const auto forEmotion = urls->find(emotion)) portrait.imageUrl = literal(*forEmotion);
  }
  // The general portrait serves only when the current emotion has no primitive entry.
  if (!portrait.imageUrl) portrait.imageUrl = str(element, "portrait_url");
  portrait.name = str(element, "name").value_or(portrait.speakerId);
  portrait.position = position(element);
  return portrait;
}

std::optional<SceneHotspot> readHotspot(const JsonElement& element) {
  auto label = str(element, "label");
  if (!label) label = str(element, "id");
  if (!label) return std::nullopt;
  // The rectangle may sit in a region object or directly on the element. Its values are not
  // clamped to the stage.
  const JsonElement region = objectMember(element, "region").value_or(element);
  return SceneHotspot{std::move(*label), f(region, "x", 0.0f), f(region, "y", 0.0f), f(region, "width", 0.15f),
                      f(region, "height", 0.15f)};
}

}  // namespace

// Words outside the synonym list pass through in lower case, so " Angry " becomes "angry".
std::string normalizeSceneEmotion(std::optional<std::string_view> emotion) {
  const std::string word = text::toLowerUnicode(text::trim(emotion.value_or(""), kBlank));
  if (word.empty() || word == "calm") return "neutral";
  if (word == "surprise") return "surprised";
  if (word == "scared") return "fear";
  if (word == "excited") return "happy";
  return word;
}

CinematicScene parseCinematicScene(const std::optional<JsonElement>& cinematic, const CinematicScene& previous) {
  if (!cinematic || cinematic->isNull()) return previous;
  // An empty object stands in for a missing visual part, so every read below finds nothing and the
  // dialogue is still parsed.
  const JsonElement visual = objectMember(*cinematic, "visual").value_or(platform::json::JsonObject());

  CinematicScene scene;
  std::int32_t ordinal = 0;
  for (const JsonElement& element : arr(visual, "background_layers")) {
    if (auto layer = readLayer(element, ordinal)) scene.layers.push_back(std::move(*layer));
    ++ordinal;  // a dropped layer still counts for the default z of the later ones
  }
  // The UTF-16 order differs from byte order beyond the BMP: U+1F600 sorts before U+FF01, since
  // its first unit is D83D. Layers equal in both keys stay in input order.
  std::stable_sort(scene.layers.begin(), scene.layers.end(), [](const SceneLayer& a, const SceneLayer& b) {
    if (a.zIndex != b.zIndex) return a.zIndex < b.zIndex;
    return text::lessUtf16(a.imageUrl, b.imageUrl);
  });

  for (const JsonElement& element : arr(*cinematic, "dialogue")) scene.dialogue.push_back(readSpeech(element));

  std::map<std::string, std::string> emotions;
  // Later lines overwrite earlier ones, so a speaker who is "happy" and then "sad" gets the sad
  // portrait. Lines without a speaker are left out.
  for (const SceneSpeech& line : scene.dialogue) {
    if (!text::isBlank(line.speakerId, kBlank)) emotions[line.speakerId] = line.emotion;
  }
  for (const JsonElement& element : arr(visual, "characters")) {
    if (auto portrait = readPortrait(element, emotions)) scene.portraits.push_back(std::move(*portrait));
  }
  for (const JsonElement& element : arr(visual, "overlays")) {
    if (auto hotspot = readHotspot(element)) scene.hotspots.push_back(std::move(*hotspot));
  }
  scene.lighting = str(visual, "lighting");
  scene.weather = str(visual, "weather");

  const auto manifest = objectMember(visual, "procedural_manifest");
  auto extraCues = visual.find("committed_visual_cues");
  // The procedural parser is handed an array or nothing.
  if (extraCues && !extraCues->isArray()) extraCues.reset();
  scene.procedural = parseProceduralScene(manifest, extraCues);

  scene.version = nextVersion(previous.version);
  // One usable part is enough to replace the whole stage: an object with only a dialogue line
  // gives a scene without layers. Blank lighting or weather counts as nothing, as str drops it.
  if (scene.layers.empty() && scene.portraits.empty() && !scene.lighting && !scene.weather && scene.hotspots.empty() &&
      scene.dialogue.empty() && !scene.procedural) {
    CinematicScene kept = previous;
    kept.version = scene.version;
    return kept;
  }
  return scene;
}

}  // namespace talvora::feature::session
