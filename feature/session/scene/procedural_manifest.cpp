// The manifest comes from outside: every read below is a check, and the first failed
// check rejects the whole manifest.

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <set>
#include <span>
#include <string_view>
#include <tuple>

#include "feature/session/scene/json_reading.hpp"
#include "feature/session/scene/procedural_scene.hpp"
#include "platform/text/case.hpp"
#include "platform/text/utf16.hpp"
#include "platform/text/whitespace.hpp"

namespace talvora::feature::session {
namespace {

using platform::json::JsonElement;
using platform::json::QuotedNumbers;
using platform::text::equalsIgnoringAsciiCase;
using Names = std::span<const std::string_view>;

// A manifest must carry this exact set of keys, so an added or dropped key refuses it. The
// seed_hex key has to be present too, though its value may be null.
constexpr std::string_view kTopLevelKeys[] = {"schema_version", "scene_id", "seed", "seed_hex",     "composition",
                                              "nodes",          "cues",     "cost", "manifest_hash"};
constexpr std::string_view kCompositionKeys[] = {"lighting", "weather", "camera", "transition"};
constexpr std::string_view kLighting[] = {"bright", "dim", "dramatic", "candlelit", "moonlit"};
constexpr std::string_view kWeather[] = {"clear", "rain", "storm", "snow", "fog", "dust"};
constexpr std::string_view kCamera[] = {"static", "drift", "push_in", "shake"};
constexpr std::string_view kTransition[] = {"cut", "fade", "dissolve"};
constexpr std::string_view kCostKeys[] = {"image_video_requests", "additional_live_ai_requests", "frame_stream_bytes"};
// Unlike the other key lists this one is only an upper bound. The id, type, template_id, z, bounds
// and palette are required by their own checks in parseNode, while the remaining keys may be
// absent.
constexpr std::string_view kNodeKeys[] = {"id",         "type",     "template_id", "z",     "bounds",     "palette",
                                          "parameters", "canon_id", "anchors",     "phase", "semantic_id"};
constexpr std::string_view kNodeTypes[] = {"environment", "architecture", "terrain",   "furnishing",
                                           "vegetation",  "skyline",      "character", "prop",
                                           "clue",        "light",        "particle",  "camera"};
// The part before the dot is the family, which parseNode compares with the node's type. A new
// family therefore needs an entry in kNodeTypes as well, or its templates are refused.
constexpr std::string_view kTemplates[] = {
    "environment.interior", "environment.exterior", "environment.urban", "environment.natural", "architecture.room",
    "architecture.street",  "terrain.ground",       "furnishing.table",  "furnishing.seating",  "vegetation.canopy",
    "skyline.layer",        "character.silhouette", "prop.document",     "prop.artifact",       "prop.symbol",
    "prop.map_mark",        "prop.object",          "light.ambient",     "light.key",           "particle.rain",
    "particle.snow",        "particle.dust",        "particle.fog",      "camera.stage"};
constexpr std::string_view kPhases[] = {"ambient", "examined", "revealed", "journal", "recap"};
constexpr std::string_view kCueKeys[] = {"kind", "node_id", "block_id", "at_ms"};
constexpr std::string_view kCueKinds[] = {"enter", "exit", "focus", "gesture", "expression", "reveal", "transition"};

constexpr std::size_t kMaxNodes = 96;
constexpr std::size_t kMaxCues = 64;
constexpr std::size_t kMaxParameters = 24;
// Counted in bytes, while kMaxCanonId below counts UTF-16 units.
constexpr std::size_t kMaxParameterText = 64;
constexpr std::size_t kMaxAnchors = 16;
constexpr std::size_t kMaxPalette = 8;
constexpr std::size_t kMaxCanonId = 256;
// Below 2^53 every integer is exact in a double, so a seed keeps its value in a reader that holds
// JSON numbers as doubles.
constexpr std::uint64_t kSeedLimit = std::uint64_t{1} << 53;
constexpr std::int32_t kMaxZ = 1000;
// One hour, the same upper end that playback time is clamped to.
constexpr std::int32_t kMaxAtMs = 3'600'000;
constexpr float kMaxParameterMagnitude = 10000.0f;

bool oneOf(std::string_view text, Names names) { return std::find(names.begin(), names.end(), text) != names.end(); }

// Keys are unique in our tree, so equal sizes and every key present make equal sets.
bool hasExactKeys(const JsonElement& object, Names keys) {
  if (!object.isObject() || object.size() != keys.size()) return false;
  return std::all_of(keys.begin(), keys.end(), [&](std::string_view k) { return object.contains(k); });
}

// Checks one direction only: a missing key passes, so the caller has to test the keys it requires.
bool keysWithin(const JsonElement& object, Names keys) {
  for (const auto& member : object.members()) {
    if (!oneOf(member.key, keys)) return false;
  }
  return true;
}

// The literal text of a primitive member: a string's content, a number or boolean as
// written. Missing, null, arrays and objects give nothing.
std::optional<std::string_view> text(const JsonElement& object, std::string_view key) {
  // A missing key and a null value look the same to the caller. Where the difference matters, ask
  // contains() instead, as parseNode does for nodes that are not clues.
  const auto member = object.find(key);
  if (!member) return std::nullopt;
  return member->primitiveText();
}

// Only an unquoted integer literal within 32 bits.
std::optional<std::int32_t> strictInt(const JsonElement& object, std::string_view key) {
  const auto member = object.find(key);
  if (!member) return std::nullopt;
  return member->asInt32(QuotedNumbers::Refuse);
}

// Passes an empty optional through, so a lookup can be wrapped directly: a missing value and a
// malformed one both end as nullopt.
std::optional<std::string_view> boundedId(std::optional<std::string_view> text) {
  if (text && isBoundedId(*text)) return text;
  return std::nullopt;
}

bool isLowerHex(std::string_view text, std::size_t length) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The length test comes first and keeps text[0] from being read on an empty string. Both letter
// cases are accepted here, unlike in isLowerHex: "#D8c9A3" passes and the short form "#abc" does
// not.
bool isColour(std::string_view text) {
  return text.size() == 7 && text[0] == '#' && std::all_of(text.begin() + 1, text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// Takes only an unquoted run of decimal digits. A sign, fraction or exponent such as -1, 1.0 or
// 1e3 fails at its first character that is not a digit.
std::optional<std::uint64_t> parseSeed(const JsonElement& manifest) {
  const auto seed = manifest.find("seed");
  if (!seed || !seed->isPrimitive() || seed->isString()) return std::nullopt;
  const std::string_view digits = *seed->primitiveText();
  // The length limit also protects the loop below: sixteen nines are far below 2^64, so value
  // cannot wrap before it is compared with the limit.
  if (digits.empty() || digits.size() > 16) return std::nullopt;  // 2^53 has 16 digits
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Sixteen digits can still be too large: 9007199254740991 passes, 9007199254740992 is refused.
  if (value >= kSeedLimit) return std::nullopt;
  return value;
}

// The hex form is a second spelling of the same seed, padded with zeros to 16 digits: seed 255
// agrees only with "00000000000000ff".
bool seedHexAgrees(const JsonElement& manifest, std::uint64_t seed) {
  const auto hex = text(manifest, "seed_hex");
  if (!hex) return true;  // null (or a container): nothing to compare
  if (!isLowerHex(*hex, 16)) return false;
  std::uint64_t value = 0;
  // Sixteen digits of four bits fill the 64-bit value exactly, so nothing is shifted out. After
  // isLowerHex, a character above '9' can only be a to f.
  for (char c : *hex) value = value * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  return value == seed;
}

// Requiring exactly four elements keeps the index i inside the array. Quoted numbers are accepted
// here, while z, at_ms and the costs refuse them.
std::optional<std::array<float, 4>> parseBounds(const JsonElement& node) {
  const auto bounds = node.find("bounds");
  if (!bounds || !bounds->isArray() || bounds->size() != 4) return std::nullopt;
  std::array<float, 4> values{};
  std::size_t i = 0;
  for (const JsonElement& element : bounds->elements()) {
    const auto v = readFloat(element, QuotedNumbers::Accept);
    // The finite test is needed beside the range: NaN compares false with both limits and would
    // otherwise pass.
    if (!v || !std::isfinite(*v) || *v < 0.0f || *v > 1.0f) return std::nullopt;
    values[i++] = *v;
  }
  // The box must end on the stage too. With x 0.75 and width 0.25 it ends at 1 and passes; with x
  // 0.75 and width 0.5 it is refused. A width or height of zero is allowed.
  if (values[0] + values[2] > 1.0f || values[1] + values[3] > 1.0f) return std::nullopt;
  return values;
}

// Keeps the manifest order, because the shapes pick their colours by position in the palette.
std::optional<std::vector<std::string>> parsePalette(const JsonElement& node) {
  const auto palette = node.find("palette");
  if (!palette || !palette->isArray()) return std::nullopt;
  std::vector<std::string> colours;
  for (const JsonElement& element : palette->elements()) {
    const auto colour = element.primitiveText();
    if (!colour) continue;  // objects, arrays and nulls are skipped
    // Skipped elements do not count towards the limit, but a ninth primitive refuses the palette
    // even if it is a valid colour.
    if (colours.size() == kMaxPalette || !isColour(*colour)) return std::nullopt;
    colours.emplace_back(*colour);
  }
  // Reached with an empty array, or with one that held only skipped elements.
  if (colours.empty()) return std::nullopt;
  return colours;
}

// An empty map and nullopt mean different things: a node without a parameters object simply has
// none, while a single bad entry refuses the node.
std::optional<std::map<std::string, std::string>> parseParameters(const JsonElement& node) {
  std::map<std::string, std::string> parameters;
  const auto object = node.find("parameters");
  if (!object || !object->isObject()) return parameters;
  if (object->size() > kMaxParameters) return std::nullopt;
  for (const auto& [key, value] : object->members()) {
    if (!isBoundedId(key)) return std::nullopt;
    const auto literal = value.primitiveText();
    // A null, array or object is refused here, not skipped as in the palette.
    if (!literal) return std::nullopt;
    // Tested on the text, before the string case, so both the JSON boolean and a quoted "True" are
    // refused.
    if (equalsIgnoringAsciiCase(*literal, "true") || equalsIgnoringAsciiCase(*literal, "false")) return std::nullopt;
    if (value.isString()) {
      if (literal->size() > kMaxParameterText || !isBoundedId(*literal)) return std::nullopt;
    } else {
      const auto number = readFloat(value, QuotedNumbers::Refuse);
      if (!number || !std::isfinite(*number) || std::fabs(*number) > kMaxParameterMagnitude) return std::nullopt;
    }
    // The literal is stored as written, not the parsed number: 1.50 stays "1.50".
    parameters.emplace(std::string(key), std::string(*literal));
  }
  return parameters;
}

// Anchors are checked but not kept in the node. A null inside the array has no text and refuses
// the node.
bool anchorsValid(const JsonElement& node) {
  const auto anchors = node.find("anchors");
  if (!anchors || !anchors->isArray()) return true;  // anything else is ignored
  if (anchors->size() > kMaxAnchors) return false;
  for (const JsonElement& anchor : anchors->elements()) {
    const auto t = anchor.primitiveText();
    if (!t || !isBoundedId(*t)) return false;
  }
  return true;
}

bool canonIdValid(const JsonElement& node) {
  const auto canon = text(node, "canon_id");
  if (!canon) return true;
  // If trimming shortens the text, it had white space at an end; such an id is refused rather than
  // trimmed.
  if (canon->empty() || platform::text::trim(*canon, platform::text::kSeparatorWhiteSpace).size() != canon->size()) {
    return false;
  }
  // Length in UTF-16 units: a character outside the basic plane takes four bytes in UTF-8 but
  // counts as two here.
  if (platform::text::utf16Length(*canon) > kMaxCanonId) return false;
  // The cast matters where char is signed: the bytes of non-ASCII characters would be negative,
  // fall below 0x20 and be taken for control characters.
  return std::none_of(canon->begin(), canon->end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Fills the node as the checks pass; a later failure drops the half-filled node, so a caller sees
// a complete one or none.
std::optional<ProceduralNode> parseNode(const JsonElement& element) {
  if (!element.isObject() || !keysWithin(element, kNodeKeys)) return std::nullopt;
  ProceduralNode node;

  const auto id = boundedId(text(element, "id"));
  const auto type = text(element, "type");
  const auto templateId = text(element, "template_id");
  if (!id || !type || !oneOf(*type, kNodeTypes) || !templateId || !oneOf(*templateId, kTemplates)) return std::nullopt;
  const std::string_view family = templateId->substr(0, templateId->find('.'));
  // The family must equal the type, with one exception: "prop.map_mark" has family "prop" and
  // serves both a prop and a clue, since clues have no templates of their own.
  if (family != *type && !(*type == "clue" && family == "prop")) return std::nullopt;
  node.id = *id;
  node.type = *type;
  node.templateId = *templateId;

  auto bounds = parseBounds(element);
  if (!bounds) return std::nullopt;
  node.bounds = *bounds;
  auto palette = parsePalette(element);
  if (!palette) return std::nullopt;
  node.palette = std::move(*palette);
  auto parameters = parseParameters(element);
  if (!parameters) return std::nullopt;
  node.parameters = std::move(*parameters);

  const auto z = strictInt(element, "z");
  if (!z || *z < -kMaxZ || *z > kMaxZ) return std::nullopt;
  node.z = *z;

  const auto phase = text(element, "phase");
  if (phase && !oneOf(*phase, kPhases)) return std::nullopt;
  if (node.type == "clue") {
    // A clue needs both keys. The semantic_id is only checked, while the phase is kept because it
    // changes how the clue is drawn.
    if (!phase || !boundedId(text(element, "semantic_id"))) return std::nullopt;
    node.phase = *phase;
  } else if (element.contains("phase") || element.contains("semantic_id")) {
    // The test above asks for the key, not its value, so even a null phase refuses a node that is
    // not a clue.
    return std::nullopt;
  }

  if (!anchorsValid(element) || !canonIdValid(element)) return std::nullopt;
  return node;
}

// nodeIds must already hold the whole scene's nodes, because a cue that names an unknown node is
// refused.
std::optional<ProceduralCue> parseCue(const JsonElement& element, const std::set<std::string_view>& nodeIds) {
  if (!hasExactKeys(element, kCueKeys)) return std::nullopt;
  const auto kind = text(element, "kind");
  const auto nodeId = boundedId(text(element, "node_id"));
  const auto blockId = boundedId(text(element, "block_id"));
  const auto atMs = strictInt(element, "at_ms");
  // The order inside this condition matters: each optional is tested before it is dereferenced.
  // Both ends of the time range, 0 and 3600000, are valid.
  if (!kind || !oneOf(*kind, kCueKinds) || !nodeId || !nodeIds.contains(*nodeId) || !blockId || !atMs || *atMs < 0 ||
      *atMs > kMaxAtMs) {
    return std::nullopt;
  }
  return ProceduralCue{std::string(*kind), std::string(*nodeId), *atMs, std::string(*blockId)};
}

// Writes to the scene only after all four values pass. The transition is checked but has no field
// in the scene.
bool compositionValid(const JsonElement& manifest, ProceduralScene& scene) {
  const auto composition = manifest.find("composition");
  if (!composition || !hasExactKeys(*composition, kCompositionKeys)) return false;
  const auto lighting = text(*composition, "lighting");
  const auto weather = text(*composition, "weather");
  const auto camera = text(*composition, "camera");
  const auto transition = text(*composition, "transition");
  if (!lighting || !oneOf(*lighting, kLighting) || !weather || !oneOf(*weather, kWeather) || !camera ||
      !oneOf(*camera, kCamera) || !transition || !oneOf(*transition, kTransition)) {
    return false;
  }
  scene.lighting = *lighting;
  scene.weather = *weather;
  scene.camera = *camera;
  return true;
}

bool costValid(const JsonElement& manifest) {
  const auto cost = manifest.find("cost");
  if (!cost || !hasExactKeys(*cost, kCostKeys)) return false;
  // An empty optional is not equal to 0, so a quoted "0" or a null fails just as a cost of 1 does.
  return std::all_of(std::begin(kCostKeys), std::end(kCostKeys),
                     [&](std::string_view k) { return strictInt(*cost, k) == 0; });
}

// An empty array is valid and gives a stage without nodes.
bool nodesValid(const JsonElement& manifest, ProceduralScene& scene) {
  const auto nodes = manifest.find("nodes");
  if (!nodes || !nodes->isArray() || nodes->size() > kMaxNodes) return false;
  std::set<std::string_view> ids;
  for (const JsonElement& element : nodes->elements()) {
    auto node = parseNode(element);
    if (!node) return false;
    scene.nodes.push_back(std::move(*node));
  }
  // A second loop, because ids holds views into the stored strings. Adding nodes can move those
  // strings when the vector grows, so the views are taken only once it is full.
  for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
    // The order test below compares neighbours only; the set also catches an id repeated at
    // another z further away.
    if (!ids.insert(scene.nodes[i].id).second) return false;
    // Out of order is refused, never sorted: the manifest hash covers the order.
    if (i > 0 &&
        std::tie(scene.nodes[i].z, scene.nodes[i].id) < std::tie(scene.nodes[i - 1].z, scene.nodes[i - 1].id)) {
      return false;
    }
  }
  return true;
}

// Relies on scene.nodes being complete. Cues that are not an array count as none, though the
// manifest must still have the key.
bool cuesValid(const JsonElement& manifest, const std::optional<JsonElement>& extraCues, ProceduralScene& scene) {
  const auto own = manifest.find("cues");
  const JsonElement ownCues = own && own->isArray() ? *own : JsonElement();
  const JsonElement extra = extraCues && extraCues->isArray() ? *extraCues : JsonElement();
  // The limit is shared by both lists: 40 cues in the manifest and 30 extra ones make 70 and are
  // refused.
  if (ownCues.size() + extra.size() > kMaxCues) return false;

  std::set<std::string_view> nodeIds;
  for (const ProceduralNode& node : scene.nodes) nodeIds.insert(node.id);
  for (const JsonElement* list : {&ownCues, &extra}) {
    for (const JsonElement& element : list->elements()) {
      auto cue = parseCue(element, nodeIds);
      if (!cue) return false;
      scene.cues.push_back(std::move(*cue));
    }
  }
  // Equal means all four fields match, also across the two lists; a difference of one millisecond
  // is enough to pass. With at most 64 cues this takes at most 2016 comparisons.
  for (std::size_t i = 0; i < scene.cues.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (scene.cues[i] == scene.cues[j]) return false;
    }
  }
  return true;
}

}  // namespace

std::optional<ProceduralScene> parseProceduralScene(const std::optional<JsonElement>& manifest,
                                                    const std::optional<JsonElement>& extraCues) {
  if (!manifest || !hasExactKeys(*manifest, kTopLevelKeys)) return std::nullopt;
  const JsonElement& m = *manifest;
  // A missing or quoted version yields an empty optional, which differs from 1 and is refused as
  // well.
  if (strictInt(m, "schema_version") != 1) return std::nullopt;

  ProceduralScene scene;
  const auto sceneId = boundedId(text(m, "scene_id"));
  if (!sceneId) return std::nullopt;
  scene.sceneId = *sceneId;

  const auto hash = text(m, "manifest_hash");
  if (!hash || !isLowerHex(*hash, 64)) return std::nullopt;
  scene.manifestHash = *hash;

  const auto seed = parseSeed(m);
  if (!seed || !seedHexAgrees(m, *seed)) return std::nullopt;
  scene.seed = *seed;

  // Evaluated left to right, and nodesValid must stay before cuesValid, which looks up the node
  // ids it stored. A failure may leave the scene partly filled, but this local value is then
  // dropped.
  if (!compositionValid(m, scene) || !costValid(m) || !nodesValid(m, scene) || !cuesValid(m, extraCues, scene)) {
    return std::nullopt;
  }
  return scene;
}

}  // namespace talvora::feature::session
