// Untrusted stage descriptions: the strict manifest validator judged against a plain
// re-reading of every manifest rule (an accepted manifest satisfies them all and yields
// the same scene; a refused one breaks at least one), the tolerant cinematic reader
// around it, and what the stage then computes from an accepted manifest.
//
// The input is a manifest; when it is an object with "manifest", that member is a
// manifest too, with the input's "extra" array as extra cues.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "feature/session/scene/cinematic_scene.hpp"
#include "feature/session/scene/procedural_scene.hpp"
#include "feature/session/scene/procedural_shapes.hpp"
#include "fuzz/common/text_model.hpp"
#include "platform/json/json_error.hpp"
#include "platform/json/json_parser.hpp"

namespace {

using namespace talvora::feature::session;
using talvora::platform::json::JsonElement;
namespace tf = talvora::fuzz;

// Aborts so that the fuzzer keeps the input; the text names the property that failed.
void check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "manifest oracle failed: %s\n", what);
    std::abort();
  }
}

// ---- The rules, re-read. Each helper answers for one rule; any false refuses. ----

bool in(std::string_view s, std::initializer_list<std::string_view> set) {
  for (auto v : set) {
    if (s == v) return true;
  }
  return false;
}

// Equal size plus the presence of each listed key leaves no room for an extra one. Callers lean on
// this: after it passes, they dereference find() for those keys without a test.
bool keysExactly(const JsonElement& o, std::initializer_list<std::string_view> keys) {
  if (!o.isObject() || o.size() != keys.size()) return false;
  for (auto k : keys) {
    if (!o.contains(k)) return false;
  }
  return true;
}

// A primitive's literal text; null, objects, arrays and absence give nothing.
std::optional<std::string> textOf(const JsonElement& o, std::string_view key) {
  const auto m = o.find(key);
  // Numbers and booleans do give their text, so an id written as 12 reads as "12" and can pass
  // isId.
  if (!m || m->isNull() || !m->isPrimitive()) return std::nullopt;
  return std::string(*m->primitiveText());
}

bool isBoolLiteral(const JsonElement& e) {
  return e.isPrimitive() && !e.isString() && (e.primitiveText() == "true" || e.primitiveText() == "false");
}

// Quoted integers are refused here, unlike in bounds. Callers compare the result directly with a
// number, and since an empty optional equals none, a missing value fails that test.
std::optional<std::int32_t> strictIntOf(const JsonElement& o, std::string_view key) {
  const auto m = o.find(key);
  if (!m || m->isNull() || !m->isPrimitive() || m->isString() || isBoolLiteral(*m)) return std::nullopt;
  std::int64_t v = 0;
  if (!tf::integerInRange(*m->primitiveText(), INT32_MIN, INT32_MAX, v)) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

// The first character must be a letter or digit; up to 95 more may follow, which may also be any
// of the four marks.
bool isId(std::string_view s) {
  const auto alnum = [](char c) { return tf::isAsciiDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return tf::matchesPattern(
      s, alnum, [&](char c) { return alnum(c) || c == '_' || c == '.' || c == ':' || c == '-'; }, 0, 95);
}

std::optional<std::string> idOf(const JsonElement& o, std::string_view key) {
  auto t = textOf(o, key);
  if (t && isId(*t)) return t;
  return std::nullopt;
}

// A finite single-precision reading of a number literal (quoted ones when allowed).
std::optional<float> floatOf(const JsonElement& e, bool quotedToo) {
  if (!e.isPrimitive() || (e.isString() && !quotedToo)) return std::nullopt;
  const std::string text(*e.primitiveText());
  // The JSON number form is checked first because strtof alone would also take "inf", "nan",
  // hexadecimal and leading spaces.
  if (!tf::isNumberLiteral(text)) return std::nullopt;
  const float f = std::strtof(text.c_str(), nullptr);
  // A literal too large for a float, such as 1e39, becomes infinity and is refused.
  if (!std::isfinite(f)) return std::nullopt;
  return f;
}

bool isColour(std::string_view s) {
  if (s.size() != 7 || s[0] != '#') return false;
  for (char c : s.substr(1)) {
    if (!(tf::isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Separators (Zs, Zl, Zp) and the C0 controls, the white space canonical ids are trimmed of.
bool isTrimmedSpace(char32_t c) {
  return c <= 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// An absent or null canon_id passes, as does an object or array, because textOf gives nothing for
// them. An empty string is a value and is refused.
bool canonIdOk(const JsonElement& node) {
  const auto canon = textOf(node, "canon_id");
  if (!canon) return true;
  const auto cps = tf::decodeUtf8(*canon);
  if (cps.empty() || isTrimmedSpace(cps.front()) || isTrimmedSpace(cps.back())) return false;
  // Counted in UTF-16 units, so 128 emoji of two units each fit and 129 do not.
  if (tf::utf16Units(cps) > 256) return false;
  // The trim test looks at the two ends; this one refuses control characters anywhere, a tab in
  // the middle included.
  for (char32_t c : cps) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::string lowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Builds the node the validator should yield, or nothing at the first broken rule. semantic_id,
// anchors and canon_id are checked but not copied into the node.
std::optional<ProceduralNode> expectNode(const JsonElement& e) {
  if (!e.isObject()) return std::nullopt;
  // Refuses unknown keys but does not ask for any; the keys a node must have are tested one by one
  // below.
  for (const auto& m : e.members()) {
    if (!in(m.key, {"id", "type", "template_id", "z", "bounds", "palette", "parameters", "canon_id", "anchors", "phase",
                    "semantic_id"})) {
      return std::nullopt;
    }
  }
  ProceduralNode node;
  const auto id = idOf(e, "id");
  const auto type = textOf(e, "type");
  const auto templ = textOf(e, "template_id");
  if (!id || !type || !templ) return std::nullopt;
  if (!in(*type, {"environment", "architecture", "terrain", "furnishing", "vegetation", "skyline", "character", "prop",
                  "clue", "light", "particle", "camera"})) {
    return std::nullopt;
  }
  if (!in(*templ, {"environment.interior", "environment.exterior", "environment.urban", "environment.natural",
                   "architecture.room",    "architecture.street",  "terrain.ground",    "furnishing.table",
                   "furnishing.seating",   "vegetation.canopy",    "skyline.layer",     "character.silhouette",
                   "prop.document",        "prop.artifact",        "prop.symbol",       "prop.map_mark",
                   "prop.object",          "light.ambient",        "light.key",         "particle.rain",
                   "particle.snow",        "particle.dust",        "particle.fog",      "camera.stage"})) {
    return std::nullopt;
  }
  // The part before the dot must match the type, except that a clue borrows the prop templates. A
  // clue with "prop.document" passes, and a prop with "light.key" does not.
  const std::string family = templ->substr(0, templ->find('.'));
  if (family != (*type == "clue" ? std::string("prop") : *type)) return std::nullopt;
  node.id = *id;
  node.type = *type;
  node.templateId = *templ;

  const auto bounds = e.find("bounds");
  if (!bounds || !bounds->isArray() || bounds->size() != 4) return std::nullopt;
  for (std::size_t i = 0; i < 4; ++i) {
    // Quoted numbers count here, so "0.5" and 0.5 give the same bound.
    const auto f = floatOf((*bounds)[i], true);
    if (!f || *f < 0.0f || *f > 1.0f) return std::nullopt;
    node.bounds[i] = *f;
  }
  // Bounds are left, top, width and height, and the box must stay within the unit square. Touching
  // the edge is allowed: 0.75 + 0.25 passes and 0.75 + 0.5 does not.
  if (node.bounds[0] + node.bounds[2] > 1.0f || node.bounds[1] + node.bounds[3] > 1.0f) return std::nullopt;

  const auto palette = e.find("palette");
  if (!palette || !palette->isArray()) return std::nullopt;
  for (const auto& c : palette->elements()) {
    // Objects and arrays in the palette are skipped, not refused, and the limit of 8 counts what
    // is left: [{}, "#112233"] is a palette of one. A number is kept and then fails as a colour.
    if (c.isPrimitive()) node.palette.emplace_back(*c.primitiveText());
  }
  if (node.palette.empty() || node.palette.size() > 8) return std::nullopt;
  for (const auto& c : node.palette) {
    if (!isColour(c)) return std::nullopt;
  }

  // Parameters of another kind than an object are ignored and leave the node's map empty.
  if (const auto params = e.find("parameters"); params && params->isObject()) {
    if (params->size() > 24) return std::nullopt;
    for (const auto& [key, value] : params->members()) {
      if (!isId(key) || !value.isPrimitive()) return std::nullopt;
      const std::string text(*value.primitiveText());
      // Comes before the split by kind because isId would take the quoted word "true". Both words
      // are refused in any case, quoted or bare.
      if (lowerAscii(text) == "true" || lowerAscii(text) == "false") return std::nullopt;
      if (value.isString()) {
        if (text.size() > 64 || !isId(text)) return std::nullopt;
      } else {
        const auto f = floatOf(value, false);
        // The limit itself is allowed, on both sides of zero.
        if (!f || std::fabs(*f) > 10000.0f) return std::nullopt;
      }
      // The literal is stored as written and not as the number read from it, so 1.50 stays "1.50"
      // and the spelling is part of the comparison in judge.
      node.parameters[std::string(key)] = text;
    }
  }

  const auto z = strictIntOf(e, "z");
  if (!z || *z < -1000 || *z > 1000) return std::nullopt;
  node.z = *z;

  const auto phase = textOf(e, "phase");
  // This test covers every type, but a phase that passes it is stored for clues only.
  if (phase && !in(*phase, {"ambient", "examined", "revealed", "journal", "recap"})) return std::nullopt;
  if (*type == "clue") {
    if (!phase || !idOf(e, "semantic_id")) return std::nullopt;
    node.phase = *phase;
  } else if (e.contains("phase") || e.contains("semantic_id")) {
    // Presence alone refuses here, so "phase": null on a prop fails although textOf reads it as
    // absent.
    return std::nullopt;
  }

  if (const auto anchors = e.find("anchors"); anchors && anchors->isArray()) {
    // The limit counts every entry, and each must then be a valid id. Anchors that are not an
    // array are ignored.
    if (anchors->size() > 16) return std::nullopt;
    for (const auto& a : anchors->elements()) {
      if (!a.isPrimitive() || !isId(*a.primitiveText())) return std::nullopt;
    }
  }
  if (!canonIdOk(e)) return std::nullopt;
  return node;
}

// nodeIds must already hold every node of the scene, since a cue that names an unknown node is
// refused; expectScene therefore reads the nodes first.
std::optional<ProceduralCue> expectCue(const JsonElement& e, const std::set<std::string>& nodeIds) {
  if (!keysExactly(e, {"kind", "node_id", "block_id", "at_ms"})) return std::nullopt;
  const auto kind = textOf(e, "kind");
  if (!kind || !in(*kind, {"enter", "exit", "focus", "gesture", "expression", "reveal", "transition"})) {
    return std::nullopt;
  }
  const auto nodeId = idOf(e, "node_id");
  if (!nodeId || !nodeIds.count(*nodeId)) return std::nullopt;
  const auto blockId = idOf(e, "block_id");
  const auto at = strictIntOf(e, "at_ms");
  // The time runs from 0 to one hour in milliseconds, both ends included.
  if (!blockId || !at || *at < 0 || *at > 3600000) return std::nullopt;
  // The fields go in by position, with the time before the block id, which is not the order they
  // were read in.
  return ProceduralCue{*kind, *nodeId, *at, *blockId};
}

// Reads the scene from the top down and gives nothing at the first broken rule. Any refusal is as
// good as another, because judge looks at whether a scene came back and not at the reason.
std::optional<ProceduralScene> expectScene(const JsonElement& m, const std::optional<JsonElement>& extra) {
  if (!keysExactly(m, {"schema_version", "scene_id", "seed", "seed_hex", "composition", "nodes", "cues", "cost",
                       "manifest_hash"})) {
    return std::nullopt;
  }
  ProceduralScene scene;
  if (strictIntOf(m, "schema_version") != 1) return std::nullopt;
  const auto sceneId = idOf(m, "scene_id");
  const auto hash = textOf(m, "manifest_hash");
  if (!sceneId || !hash || !tf::isLowerHexOfLength(*hash, 64)) return std::nullopt;
  scene.sceneId = *sceneId;
  scene.manifestHash = *hash;

  const auto seed = *m.find("seed");
  if (!seed.isPrimitive() || seed.isString()) return std::nullopt;
  const std::string_view seedText = *seed.primitiveText();
  // Bounding the length first keeps the sum below from overflowing: sixteen nines are far below
  // 2^64. The exact limit of 2^53 is tested once the digits are in.
  if (seedText.empty() || seedText.size() > 16) return std::nullopt;  // 2^53 has 16 digits
  for (char c : seedText) {
    // A sign, a point or an exponent is refused here, so 1.0 and 1e3 are not seeds even though
    // they are whole numbers.
    if (!tf::isAsciiDigit(c)) return std::nullopt;
    scene.seed = scene.seed * 10 + static_cast<unsigned>(c - '0');
  }
  if (scene.seed >= (std::uint64_t{1} << 53)) return std::nullopt;
  // The key must be there, but null, an object or an array in it is not compared. A text must be
  // the seed padded to 16 digits: 255 needs "00000000000000ff". Sixteen digits fit 64 bits, so
  // stoull cannot go out of range.
  if (const auto hex = textOf(m, "seed_hex")) {
    if (!tf::isLowerHexOfLength(*hex, 16) || std::stoull(*hex, nullptr, 16) != scene.seed) return std::nullopt;
  }

  const auto composition = *m.find("composition");
  if (!keysExactly(composition, {"lighting", "weather", "camera", "transition"})) return std::nullopt;
  const auto lighting = textOf(composition, "lighting");
  const auto weather = textOf(composition, "weather");
  const auto camera = textOf(composition, "camera");
  const auto transition = textOf(composition, "transition");
  if (!lighting || !in(*lighting, {"bright", "dim", "dramatic", "candlelit", "moonlit"})) return std::nullopt;
  if (!weather || !in(*weather, {"clear", "rain", "storm", "snow", "fog", "dust"})) return std::nullopt;
  if (!camera || !in(*camera, {"static", "drift", "push_in", "shake"})) return std::nullopt;
  // Checked like the other three but not copied into the scene.
  if (!transition || !in(*transition, {"cut", "fade", "dissolve"})) return std::nullopt;
  scene.lighting = *lighting;
  scene.weather = *weather;
  scene.camera = *camera;

  const auto cost = *m.find("cost");
  if (!keysExactly(cost, {"image_video_requests", "additional_live_ai_requests", "frame_stream_bytes"})) {
    return std::nullopt;
  }
  for (auto key : {"image_video_requests", "additional_live_ai_requests", "frame_stream_bytes"}) {
    // A missing or quoted zero is an empty optional, which differs from 0 and so refuses the
    // manifest.
    if (strictIntOf(cost, key) != 0) return std::nullopt;
  }

  const auto nodes = *m.find("nodes");
  if (!nodes.isArray() || nodes.size() > 96) return std::nullopt;
  std::set<std::string> ids;
  for (const auto& e : nodes.elements()) {
    auto node = expectNode(e);
    // insert reports false for an id already seen, so a duplicate refuses the manifest.
    if (!node || !ids.insert(node->id).second) return std::nullopt;
    // Nodes must come sorted by z, then by id. With z equal, "b" before "a" is refused, and so is
    // z -1 after z 0. An empty node list has nothing to compare and is allowed.
    if (!scene.nodes.empty() && std::tie(node->z, node->id) < std::tie(scene.nodes.back().z, scene.nodes.back().id)) {
      return std::nullopt;
    }
    scene.nodes.push_back(std::move(*node));
  }

  std::vector<JsonElement> cues;
  // Cues that are not an array count as none.
  if (const auto own = *m.find("cues"); own.isArray()) cues.assign(own.elements().begin(), own.elements().end());
  if (extra && extra->isArray()) cues.insert(cues.end(), extra->elements().begin(), extra->elements().end());
  // The limit covers both lists together: 40 own cues and 25 extra ones make 65 and are refused.
  if (cues.size() > 64) return std::nullopt;
  for (const auto& e : cues) {
    auto cue = expectCue(e, ids);
    if (!cue) return std::nullopt;
    // Compares all four fields with every earlier cue, so an extra cue that repeats one of the
    // manifest's own refuses the whole scene. Two cues that differ in time alone are both kept.
    for (const auto& seen : scene.cues) {
      if (seen == *cue) return std::nullopt;
    }
    scene.cues.push_back(std::move(*cue));
  }
  return scene;
}

// ---- What a caller may rely on for an accepted manifest. ----

void exercise(const ProceduralScene& scene) {
  for (const ProceduralNode& node : scene.nodes) {
    const auto& [x, y, w, h] = node.bounds;
    // Draws each node in its own bounds; no template may yield more than 18 shapes, whatever its
    // parameters.
    check(proceduralComponentShapes(scene, node, x, y, w, h).size() <= 18, "shape count");
  }
  // Covers a time before the start, the start itself, an ordinary moment, and one past the latest
  // cue a manifest may hold, 3600000.
  for (std::int64_t t : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{1500}, std::int64_t{5'000'000}}) {
    const auto frame = proceduralFrame(scene, t, true);
    // A frame may leave nodes out but may not add any.
    check(frame.nodes.size() <= scene.nodes.size(), "frame nodes");
  }
}

// Runs validator and rules on the same input. The two must agree on acceptance first, and only
// then are the values compared.
void judge(const std::optional<JsonElement>& manifest, const std::optional<JsonElement>& extra) {
  const auto got = parseProceduralScene(manifest, extra);
  const auto want = manifest ? expectScene(*manifest, extra) : std::nullopt;
  if (got.has_value() != want.has_value()) {
    std::fprintf(stderr, "validator %s a manifest the rules %s\n", got ? "accepted" : "refused",
                 want ? "accept" : "refuse");
    std::abort();
  }
  if (!got) return;
  // Bounds are compared apart: a subnormal literal may read as itself or as zero.
  check(got->nodes.size() == want->nodes.size(), "node count");
  for (std::size_t i = 0; i < got->nodes.size(); ++i) {
    for (std::size_t k = 0; k < 4; ++k) {
      // The tolerance lies just above the subnormal range, which ends near 1.2e-38. For bounds of
      // ordinary size it still asks for the same float.
      check(std::fabs(got->nodes[i].bounds[k] - want->nodes[i].bounds[k]) <= 1e-37f, "bounds");
    }
    auto a = got->nodes[i];
    // The bounds have passed their own check, so they are made equal here and the comparison below
    // is exact for every other field.
    a.bounds = want->nodes[i].bounds;
    check(a == want->nodes[i], "node values");
  }
  auto a = *got;
  // The nodes were compared one by one above; copying them over lets one comparison cover the rest
  // of the scene.
  a.nodes = want->nodes;
  check(a == *want, "scene values");
  exercise(*got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  JsonElement root;
  try {
    root = talvora::platform::json::parseJson(text);
  } catch (const talvora::platform::json::JsonError&) {
    // Text that is not JSON says nothing about manifests, so the run ends without a verdict.
    return 0;
  }
  std::optional<JsonElement> extra;
  // An extra of another kind is left out, so the manifest is then judged with its own cues alone.
  if (auto e = root.find("extra"); e && (e->isArray() || e->isNull())) extra = *e;
  judge(root, std::nullopt);
  // A root with this member cannot be a valid manifest itself, since its key is not among the nine
  // allowed. The call above then tests a refusal and this one tests the inner manifest.
  if (const auto manifest = root.find("manifest")) judge(*manifest, extra);
  // Takes any JSON value, with an empty scene as the fallback. Nothing here catches an exception,
  // so one thrown by the reader would end the run as a failure.
  const CinematicScene cinematic = parseCinematicScene(root, CinematicScene{});
  if (cinematic.procedural) exercise(*cinematic.procedural);
  return 0;
}
