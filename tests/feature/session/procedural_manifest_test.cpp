/*
 * Feeds manifest texts to parseProceduralScene and checks which ones yield a scene and what that
 * scene holds. The string helpers stack: node and cue fragments go into a complete valid manifest,
 * that text is parsed to JSON, and the result goes to the parser, sometimes with a second cue
 * list. A case is usually the valid manifest with one member repeated at the end, so the suite
 * relies on the JSON parser letting the later duplicate win. Refusal shows only as an empty
 * optional, so the tables name each row to make a failure traceable.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feature/session/scene/procedural_scene.hpp"
#include "platform/json/json_parser.hpp"

namespace talvora::feature::session {
namespace {

using platform::json::JsonElement;
using platform::json::parseJson;

// 64 lower-case hex digits, a run of 16 written four times. The top-level table drops one digit to
// get a refused hash of 63, and uses 64 capital letters to show that case matters too.
const std::string kHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Writes a prop node that is valid on its own. `extra` holds members without a leading comma and
// lands last, so it can add a key or override one: an extra of "z":"5" leaves the object with two
// z members, of which the quoted one counts. The id is pasted in unescaped, so it must hold
// nothing that JSON would need escaped.
std::string plainNode(const std::string& id, int z = 0, const std::string& extra = "") {
  return R"({"id":")" + id + R"(","type":"prop","template_id":"prop.object","z":)" + std::to_string(z) +
         R"(,"bounds":[0,0,0.5,0.5],"palette":["#aabbcc"])" + (extra.empty() ? "" : "," + extra) + "}";
}

// The one node here that carries the optional members together: phase, semantic_id, parameters,
// anchors and canon_id. The size is written 0.250 on purpose, as its trailing zero lets the read
// test see that the source text of a number survives.
const std::string kClue =
    R"({"id":"letter","type":"clue","template_id":"prop.document","z":5,"bounds":[0.4,0.5,0.1,0.1],)"
    R"("palette":["#EEDDCC","#112233"],"phase":"ambient","semantic_id":"clue.letter",)"
    R"("parameters":{"costume":"story_default","size":0.250,"n":-10000},"anchors":["desk"],"canon_id":"The letter"})";

// Nodes must come sorted by z and then by id. Ground at -10 leads, and letter and mara share z 5,
// so "letter" before "mara" settles their order. The read test finds the nodes by these positions,
// so a node put in between shifts its indexes. The first two bounds of mara are quoted to cover
// numbers given as strings.
const std::string kNodes =
    R"([{"id":"ground","type":"terrain","template_id":"terrain.ground","z":-10,"bounds":[0,0.6,1,0.4],"palette":["#223344"]},)" +
    kClue +
    R"(,{"id":"mara","type":"character","template_id":"character.silhouette","z":5,"bounds":["0.1","0.2",0.2,0.7],)"
    R"("palette":["#000000"]}])";

// Every member of a valid manifest except `skip`, then `extra` members; a later member
// replaces an earlier one of the same key.
std::string manifest(const std::string& extra = "", const std::string& skip = "") {
  // seed and seed_hex state the same value, 255 being ff padded to 16 digits. A case that changes
  // one must change the other to match or set seed_hex to null, or it is refused for the mismatch.
  const std::vector<std::pair<std::string, std::string>> members = {
      {"schema_version", "1"},
      {"scene_id", R"("harbour.night")"},
      {"seed", "255"},
      {"seed_hex", R"("00000000000000ff")"},
      {"composition", R"({"lighting":"moonlit","weather":"fog","camera":"drift","transition":"fade"})"},
      {"nodes", kNodes},
      {"cues", R"([{"kind":"enter","node_id":"mara","block_id":"b1","at_ms":1000}])"},
      {"cost", R"({"image_video_requests":0,"additional_live_ai_requests":0,"frame_stream_bytes":0})"},
      {"manifest_hash", '"' + kHash + '"'},
  };
  // The opening brace is already one character, so a size above 1 means that a member has been
  // written and a comma is due. This still holds when the first member is the skipped one.
  std::string out = "{";
  for (const auto& [key, value] : members) {
    // Skipping is the way to test a key that is truly absent. Overriding it with null is a
    // different case, since the key is then still present: a missing seed_hex is refused while a
    // null one is accepted.
    if (key == skip) continue;
    // The inner parentheses are needed. They build a std::string on the right first; without them
    // the character would be added to the pointer of the "," literal, which is pointer arithmetic
    // and not concatenation.
    out += (out.size() > 1 ? "," : "") + ('"' + key + "\":" + value);
  }
  // Must stay after the loop, because an override takes effect only by coming later than the
  // member it replaces.
  if (!extra.empty()) out += "," + extra;
  return out + "}";
}

// With no extraCues text the second argument stays std::nullopt, so nothing is parsed for it. Any
// other text is parsed and passed on even if it is not an array, which lets a test hand over an
// object.
std::optional<ProceduralScene> parse(const std::string& text, const std::string& extraCues = "") {
  std::optional<JsonElement> extra;
  if (!extraCues.empty()) extra = parseJson(extraCues);
  return parseProceduralScene(parseJson(text), extra);
}

// Makes cues that differ only in at_ms, running from offset to offset + count - 1. Within one call
// they are therefore distinct, and cuesOf(24, "a", 100) covers 100 to 123, clear of the 0 to 39 of
// cuesOf(40). Two calls with the same offset overlap, which is how the duplicate tests get equal
// cues.
std::string cuesOf(int count, const std::string& node = "a", int offset = 0) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    out += (i ? "," : "") + (R"({"kind":"focus","node_id":")" + node + R"(","block_id":"b1","at_ms":)" +
                             std::to_string(offset + i) + "}");
  }
  return out + "]";
}

TEST(ParseProceduralScene, ReadsAValidManifest) {
  const auto scene = parse(manifest());
  // Has to be an ASSERT, since the lines below dereference the optional.
  ASSERT_TRUE(scene);
  EXPECT_EQ(scene->sceneId, "harbour.night");
  EXPECT_EQ(scene->manifestHash, kHash);
  EXPECT_EQ(scene->seed, 255U);
  EXPECT_EQ(scene->lighting, "moonlit");
  EXPECT_EQ(scene->weather, "fog");
  EXPECT_EQ(scene->camera, "drift");
  ASSERT_EQ(scene->nodes.size(), 3U);
  const ProceduralNode& clue = scene->nodes[1];
  EXPECT_EQ(clue.id, "letter");
  EXPECT_EQ(clue.type, "clue");
  EXPECT_EQ(clue.templateId, "prop.document");
  // Compared for exact equality with float literals, so the parser has to end at the same nearest
  // float for each decimal text.
  EXPECT_EQ(clue.bounds, (std::array<float, 4>{0.4f, 0.5f, 0.1f, 0.1f}));
  EXPECT_EQ(clue.palette, (std::vector<std::string>{"#EEDDCC", "#112233"}));
  // Parameter values are kept as text, whether they were strings or numbers in the JSON. 0.250
  // stays "0.250" and is not shortened to 0.25.
  EXPECT_EQ(clue.parameters,
            (std::map<std::string, std::string>{{"costume", "story_default"}, {"size", "0.250"}, {"n", "-10000"}}));
  EXPECT_EQ(clue.z, 5);
  EXPECT_EQ(clue.phase, "ambient");
  // The ground node has no phase member, and that reads as no value, not as an empty string.
  EXPECT_EQ(scene->nodes[0].phase, std::nullopt);
  EXPECT_EQ(scene->nodes[2].bounds, (std::array<float, 4>{0.1f, 0.2f, 0.2f, 0.7f}));  // quoted numbers read too
  // The aggregate order is kind, node, time, block, whereas the JSON puts block_id before at_ms.
  EXPECT_EQ(scene->cues, (std::vector<ProceduralCue>{{"enter", "mara", 1000, "b1"}}));

  // No document at all, a default-constructed element and an array as the root each give an empty
  // result.
  EXPECT_FALSE(parseProceduralScene(std::nullopt, std::nullopt));
  EXPECT_FALSE(parseProceduralScene(JsonElement(), std::nullopt));
  EXPECT_FALSE(parseProceduralScene(parseJson("[]"), std::nullopt));
}

// Object members are strict: an extra or missing key at the top level, in composition or in cost
// is refused, and values are matched with their case. cues is lenient, as null or a string there
// counts as no cues, while nodes must be an array. The last row keeps the default cue for mara but
// empties the nodes, so the cue points at nothing and the manifest is refused.
TEST(ParseProceduralScene, TopLevelRules) {
  struct Case {
    const char* what;
    std::string text;
    // Compared with has_value() alone. A refused row proves its rule only if nothing else in its
    // text is wrong, so change one thing at a time.
    bool accepted;
  };
  // Most rows with a bad seed also set seed_hex to null, which turns off the comparison of the two
  // and leaves the seed's own form as the reason for refusal. The largest seed is 2^53 - 1, or
  // 9007199254740991, which is 001fffffffffffff in hex, and one more is refused. Quoted,
  // fractional and exponent forms fail too, so 1e3 is not taken as 1000. The hex text
  // 0000000000000100 is well formed but means 256, not 255.
  const std::vector<Case> cases = {
      {"seed_hex missing", manifest("", "seed_hex"), false},
      {"seed_hex null skips the test", manifest(R"("seed_hex":null,"seed":77)"), true},
      {"an extra key", manifest(R"("title":"x")"), false},
      {"a null member is present", manifest(R"("cues":null)"), true},
      {"cues not an array", manifest(R"("cues":"none")"), true},
      {"quoted seed", manifest(R"("seed":"255")"), false},
      {"largest seed", manifest(R"("seed":9007199254740991,"seed_hex":"001fffffffffffff")"), true},
      {"seed 2^53", manifest(R"("seed":9007199254740992,"seed_hex":null)"), false},
      {"huge seed", manifest(R"("seed":123456789012345678901234,"seed_hex":null)"), false},
      {"negative seed", manifest(R"("seed":-1,"seed_hex":null)"), false},
      {"fractional seed", manifest(R"("seed":2.5,"seed_hex":null)"), false},
      {"exponent seed", manifest(R"("seed":1e3,"seed_hex":null)"), false},
      {"boolean seed", manifest(R"("seed":true,"seed_hex":null)"), false},
      {"null seed", manifest(R"("seed":null,"seed_hex":null)"), false},
      {"upper-case seed_hex", manifest(R"("seed_hex":"00000000000000FF")"), false},
      {"seed_hex of another value", manifest(R"("seed_hex":"0000000000000100")"), false},
      {"short seed_hex", manifest(R"("seed_hex":"ff")"), false},
      {"quoted schema version", manifest(R"("schema_version":"1")"), false},
      {"schema version 2", manifest(R"("schema_version":2)"), false},
      {"schema version 1.0", manifest(R"("schema_version":1.0)"), false},
      {"empty scene id", manifest(R"("scene_id":"")"), false},
      {"scene id starting with a dash", manifest(R"("scene_id":"-x")"), false},
      {"scene id of 96", manifest(R"("scene_id":")" + std::string(96, 'a') + "\""), true},
      {"scene id of 97", manifest(R"("scene_id":")" + std::string(97, 'a') + "\""), false},
      {"upper-case hash", manifest(R"("manifest_hash":")" + std::string(64, 'A') + "\""), false},
      {"short hash", manifest(R"("manifest_hash":")" + kHash.substr(1) + "\""), false},
      {"composition key missing", manifest(R"("composition":{"lighting":"dim","weather":"rain","camera":"static"})"),
       false},
      {"composition extra key",
       manifest(R"("composition":{"lighting":"dim","weather":"rain","camera":"static","transition":"cut","x":1})"),
       false},
      {"unknown lighting",
       manifest(R"("composition":{"lighting":"sunny","weather":"rain","camera":"static","transition":"cut"})"), false},
      {"case of a value",
       manifest(R"("composition":{"lighting":"Dim","weather":"rain","camera":"static","transition":"cut"})"), false},
      {"unknown transition",
       manifest(R"("composition":{"lighting":"dim","weather":"rain","camera":"static","transition":"wipe"})"), false},
      {"cost 1",
       manifest(R"("cost":{"image_video_requests":1,"additional_live_ai_requests":0,"frame_stream_bytes":0})"), false},
      {"quoted cost",
       manifest(R"("cost":{"image_video_requests":"0","additional_live_ai_requests":0,"frame_stream_bytes":0})"),
       false},
      {"cost 0.0",
       manifest(R"("cost":{"image_video_requests":0.0,"additional_live_ai_requests":0,"frame_stream_bytes":0})"),
       false},
      {"cost key missing", manifest(R"("cost":{"image_video_requests":0,"additional_live_ai_requests":0})"), false},
      {"nodes not an array", manifest(R"("nodes":{})"), false},
      {"no nodes and no cues", manifest(R"("nodes":[],"cues":[])"), true},
      {"no nodes and a cue", manifest(R"("nodes":[])"), false},
  };
  // EXPECT lets the remaining rows run after a failure, and the streamed name tells which row it
  // was.
  for (const Case& c : cases) EXPECT_EQ(parse(c.text).has_value(), c.accepted) << c.what;
}

TEST(ParseProceduralScene, NodeRules) {
  struct Case {
    const char* what;
    // Rows wrap their node text in brackets themselves, so a row can also hold two nodes or an
    // entry that is not an object.
    std::string nodes;  // the "nodes" array
    bool accepted;
  };
  // Left without its closing brace, so that each row appends its own phase and semantic_id and
  // then closes the object. That way a row can leave a member out altogether, which an override
  // could not do.
  const std::string clue =
      R"({"id":"c","type":"clue","template_id":"prop.symbol","z":0,"bounds":[0,0,1,1],"palette":["#aabbcc"])";
  // One character over the limit: the table accepts a parameter value of 64 characters and refuses
  // this one.
  const std::string sixtyFive(65, 'p');
  // Boxes must stay inside the unit square: 0.5 + 0.5 fits, 0.6 + 0.5 and 0.7 + 0.4 do not, and
  // zero size at the corner 1,1 does. Bounds may be quoted numbers, but z must be a bare integer,
  // so "5" and 2.0 fail. Palette entries that are null or objects are passed over as long as a
  // real colour remains. Null counts as absent for canon_id but is refused for phase and
  // semantic_id. Quoted booleans fail as parameters in upper or mixed case, while other words such
  // as grim_1 pass.
  const std::vector<Case> cases = {
      {"ordered by z then id", "[" + plainNode("a") + "," + plainNode("b") + "]", true},
      {"ids out of order", "[" + plainNode("b") + "," + plainNode("a") + "]", false},
      {"z out of order", "[" + plainNode("a", 0) + "," + plainNode("b", -1) + "]", false},
      {"duplicate ids", "[" + plainNode("a") + "," + plainNode("a") + "]", false},
      {"not an object", R"([7])", false},
      {"unknown key", "[" + plainNode("a", 0, R"("colour":"red")") + "]", false},
      {"clue with phase and semantic id", "[" + clue + R"(,"phase":"examined","semantic_id":"s.1"})" + "]", true},
      {"clue without semantic id", "[" + clue + R"(,"phase":"examined"})" + "]", false},
      {"clue with a bad semantic id", "[" + clue + R"(,"phase":"examined","semantic_id":"a b"})" + "]", false},
      {"clue with null phase", "[" + clue + R"(,"phase":null,"semantic_id":"s.1"})" + "]", false},
      {"clue with unknown phase", "[" + clue + R"(,"phase":"hidden","semantic_id":"s.1"})" + "]", false},
      {"prop with null phase", "[" + plainNode("a", 0, R"("phase":null)") + "]", false},
      {"prop with a phase", "[" + plainNode("a", 0, R"("phase":"ambient")") + "]", false},
      {"prop with null semantic id", "[" + plainNode("a", 0, R"("semantic_id":null)") + "]", false},
      {"family mismatch", "[" + plainNode("a", 0, R"("type":"character")") + "]", false},
      {"unknown type", "[" + plainNode("a", 0, R"("type":"robot")") + "]", false},
      {"unknown template", "[" + plainNode("a", 0, R"("template_id":"prop.chair")") + "]", false},
      {"missing id", "[" + plainNode("a", 0, R"("id":null)") + "]", false},
      {"unquoted id", "[" + plainNode("a", 0, R"("id":42)") + "]", true},
      {"half boxes", "[" + plainNode("a", 0, R"("bounds":[0.5,0.5,0.5,0.5])") + "]", true},
      {"x + width above 1", "[" + plainNode("a", 0, R"("bounds":[0.6,0,0.5,0.1])") + "]", false},
      {"y + height above 1", "[" + plainNode("a", 0, R"("bounds":[0,0.7,0,0.4])") + "]", false},
      {"zero size", "[" + plainNode("a", 0, R"("bounds":[1,1,0,0])") + "]", true},
      {"quoted bounds", "[" + plainNode("a", 0, R"("bounds":["0.5","0.5","0.5","0.5"])") + "]", true},
      {"three bounds", "[" + plainNode("a", 0, R"("bounds":[0,0,1])") + "]", false},
      {"bound above 1", "[" + plainNode("a", 0, R"("bounds":[0,0,1.1,0])") + "]", false},
      {"negative bound", "[" + plainNode("a", 0, R"("bounds":[-0.1,0,0,0])") + "]", false},
      {"boolean bound", "[" + plainNode("a", 0, R"("bounds":[true,0,0,0])") + "]", false},
      {"null bound", "[" + plainNode("a", 0, R"("bounds":[null,0,0,0])") + "]", false},
      {"text bound", "[" + plainNode("a", 0, R"("bounds":["half",0,0,0])") + "]", false},
      {"bounds missing", "[" + plainNode("a", 0, R"("bounds":null)") + "]", false},
      {"palette with a null", "[" + plainNode("a", 0, R"("palette":[null,{},"#AbCdEf"])") + "]", true},
      {"empty palette", "[" + plainNode("a", 0, R"("palette":[])") + "]", false},
      {"palette of nulls only", "[" + plainNode("a", 0, R"("palette":[null])") + "]", false},
      {"nine colours",
       "[" +
           plainNode(
               "a", 0,
               R"("palette":["#000000","#000000","#000000","#000000","#000000","#000000","#000000","#000000","#000000"])") +
           "]",
       false},
      {"three-digit colour", "[" + plainNode("a", 0, R"("palette":["#abc"])") + "]", false},
      {"palette not an array", "[" + plainNode("a", 0, R"("palette":"#aabbcc")") + "]", false},
      {"parameter word", "[" + plainNode("a", 0, R"("parameters":{"mood":"grim_1"})") + "]", true},
      {"parameter 0.25", "[" + plainNode("a", 0, R"("parameters":{"w":0.25})") + "]", true},
      {"parameter -10000", "[" + plainNode("a", 0, R"("parameters":{"w":-10000})") + "]", true},
      {"parameter true", "[" + plainNode("a", 0, R"("parameters":{"w":true})") + "]", false},
      {"parameter \"TRUE\"", "[" + plainNode("a", 0, R"("parameters":{"w":"TRUE"})") + "]", false},
      {"parameter \"False\"", "[" + plainNode("a", 0, R"("parameters":{"w":"False"})") + "]", false},
      {"parameter above 10000", "[" + plainNode("a", 0, R"("parameters":{"w":10000.01})") + "]", false},
      {"parameter beyond float", "[" + plainNode("a", 0, R"("parameters":{"w":1e39})") + "]", false},
      {"parameter with a space", "[" + plainNode("a", 0, R"("parameters":{"w":"a b"})") + "]", false},
      {"parameter of 64", "[" + plainNode("a", 0, R"("parameters":{"w":")" + std::string(64, 'p') + "\"}") + "]", true},
      {"parameter of 65", "[" + plainNode("a", 0, R"("parameters":{"w":")" + sixtyFive + "\"}") + "]", false},
      {"quoted number parameter, an id-like word", "[" + plainNode("a", 0, R"("parameters":{"w":"0.5"})") + "]", true},
      {"null parameter", "[" + plainNode("a", 0, R"("parameters":{"w":null})") + "]", false},
      {"object parameter", "[" + plainNode("a", 0, R"("parameters":{"w":{}})") + "]", false},
      {"bad parameter key", "[" + plainNode("a", 0, R"("parameters":{"a b":1})") + "]", false},
      {"parameters an array", "[" + plainNode("a", 0, R"("parameters":[1,2])") + "]", true},
      {"parameters a string", "[" + plainNode("a", 0, R"("parameters":"x")") + "]", true},
      {"z 1000", "[" + plainNode("a", 1000) + "]", true},
      {"z -1000", "[" + plainNode("a", -1000) + "]", true},
      {"z 1001", "[" + plainNode("a", 1001) + "]", false},
      {"quoted z", "[" + plainNode("a", 0, R"("z":"5")") + "]", false},
      {"z 2.0", "[" + plainNode("a", 0, R"("z":2.0)") + "]", false},
      {"z missing", "[" + plainNode("a", 0, R"("z":null)") + "]", false},
      {"anchors a string", "[" + plainNode("a", 0, R"("anchors":"desk")") + "]", true},
      {"16 anchors", "[" + plainNode("a", 0, R"("anchors":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16])") + "]", true},
      {"17 anchors", "[" + plainNode("a", 0, R"("anchors":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17])") + "]", false},
      {"null anchor", "[" + plainNode("a", 0, R"("anchors":[null])") + "]", false},
      {"bad anchor", "[" + plainNode("a", 0, R"("anchors":["a b"])") + "]", false},
      {"canon id with a leading space", "[" + plainNode("a", 0, R"("canon_id":" x")") + "]", false},
      {"canon id with a trailing ideographic space", "[" + plainNode("a", 0, "\"canon_id\":\"x\u3000\"") + "]", false},
      {"empty canon id", "[" + plainNode("a", 0, R"("canon_id":"")") + "]", false},
      {"canon id of 256", "[" + plainNode("a", 0, R"("canon_id":")" + std::string(256, 'c') + "\"") + "]", true},
      {"canon id of 257", "[" + plainNode("a", 0, R"("canon_id":")" + std::string(257, 'c') + "\"") + "]", false},
      {"canon id of 128 emoji (256 UTF-16 units)",
       "[" +
           plainNode("a", 0,
                     [] {
                       // The emoji lies outside the basic plane, so it takes two UTF-16 units: 128
                       // of them make exactly 256 and pass, although they are 512 bytes in UTF-8.
                       // A limit counted in bytes would refuse this row.
                       std::string s = "\"canon_id\":\"";
                       for (int i = 0; i < 128; ++i) s += "👍";
                       return s + "\"";
                     }()) +
           "]",
       true},
      {"canon id of 129 emoji",
       "[" +
           plainNode("a", 0,
                     [] {
                       // 129 emoji are 258 UTF-16 units and are refused. Counted as code points
                       // they would be only 129 and would pass, so the two emoji rows together pin
                       // the unit of the limit.
                       std::string s = "\"canon_id\":\"";
                       for (int i = 0; i < 129; ++i) s += "👍";
                       return s + "\"";
                     }()) +
           "]",
       false},
      {"unquoted canon id", "[" + plainNode("a", 0, R"("canon_id":42)") + "]", true},
      {"canon id with a control", "[" + plainNode("a", 0, R"("canon_id":"a\u0001b")") + "]", false},
      {"canon id with a delete", "[" + plainNode("a", 0, R"("canon_id":"a\u007fb")") + "]", false},
      {"null canon id", "[" + plainNode("a", 0, R"("canon_id":null)") + "]", true},
  };
  for (const Case& c : cases) {
    // The default cue names mara, who is not among these nodes. Without the empty cues array the
    // accepted rows would be refused for a cue to an unknown node.
    const std::string text = manifest(R"("cues":[],"nodes":)" + c.nodes);
    EXPECT_EQ(parse(text).has_value(), c.accepted) << c.what;
  }
}

TEST(ParseProceduralScene, NinetySixNodesAtMost) {
  const auto nodes = [](int count) {
    std::string out = "[";
    // Ids are padded to two digits because nodes with equal z must be in id order. Without the
    // zero, n10 would sort before n2 and the list would be refused for its order, hiding the count
    // being tested.
    for (int i = 0; i < count; ++i)
      out += (i ? "," : "") + plainNode("n" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    return out + "]";
  };
  EXPECT_TRUE(parse(manifest(R"("cues":[],"nodes":)" + nodes(96))));
  // Ids run from n00 to n96 here, still two digits and still in order, so the count is what
  // differs from the accepted list above.
  EXPECT_FALSE(parse(manifest(R"("cues":[],"nodes":)" + nodes(97))));
}

TEST(ParseProceduralScene, CueRules) {
  struct Case {
    const char* what;
    // The text of one array entry. The loop puts it in a cues array beside a single node "a",
    // which is why a cue for "z" names an unknown node.
    std::string cue;
    bool accepted;
  };
  // A cue has exactly four keys, so a fifth is refused just like a missing one. Times are bare
  // integers up to and including 3600000, and 3600001 or a quoted "5" is refused.
  const std::vector<Case> cases = {
      {"at the last moment", R"({"kind":"reveal","node_id":"a","block_id":"b.1","at_ms":3600000})", true},
      {"after the last moment", R"({"kind":"reveal","node_id":"a","block_id":"b1","at_ms":3600001})", false},
      {"negative time", R"({"kind":"reveal","node_id":"a","block_id":"b1","at_ms":-1})", false},
      {"quoted time", R"({"kind":"reveal","node_id":"a","block_id":"b1","at_ms":"5"})", false},
      {"fifth key", R"({"kind":"reveal","node_id":"a","block_id":"b1","at_ms":5,"x":1})", false},
      {"key missing", R"({"kind":"reveal","node_id":"a","at_ms":5})", false},
      {"unknown kind", R"({"kind":"dance","node_id":"a","block_id":"b1","at_ms":5})", false},
      {"unknown node", R"({"kind":"exit","node_id":"z","block_id":"b1","at_ms":5})", false},
      {"bad block id", R"({"kind":"exit","node_id":"a","block_id":"","at_ms":5})", false},
      {"not an object", R"("exit")", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(manifest(R"("nodes":[)" + plainNode("a") + R"(],"cues":[)" + c.cue + "]")).has_value(), c.accepted)
        << c.what;
  }
}

TEST(ParseProceduralScene, ExtraCuesFollowAndShareTheLimits) {
  // Swaps the default nodes for the single node that cuesOf names unless told otherwise.
  const std::string oneNode = R"("nodes":[)" + plainNode("a") + "]";
  // 40 cues in the manifest and 24 extra ones reach 64, the most that is accepted.
  const auto scene = parse(manifest(oneNode + R"(,"cues":)" + cuesOf(40)), cuesOf(24, "a", 100));
  ASSERT_TRUE(scene);
  ASSERT_EQ(scene->cues.size(), 64U);
  // Index 39 is the last of the manifest's own cues and index 40 the first extra one, so the
  // extras are placed behind and not in front.
  EXPECT_EQ(scene->cues[39].atMs, 39);
  EXPECT_EQ(scene->cues[40].atMs, 100);
  // 40 + 25 is 65. Going over refuses the whole scene; the surplus cues are not just dropped.
  EXPECT_FALSE(parse(manifest(oneNode + R"(,"cues":)" + cuesOf(40)), cuesOf(25, "a", 100)));
  EXPECT_FALSE(parse(manifest(oneNode + R"(,"cues":)" + cuesOf(65))));
  // No two equal cues, wherever they come from.
  EXPECT_FALSE(parse(manifest(oneNode + R"(,"cues":)" + cuesOf(1)), cuesOf(1)));
  // Cutting the first and last character strips the array brackets, which puts the same cue twice
  // into one array. The line before has the two equal cues come from different lists.
  EXPECT_FALSE(parse(manifest(oneNode + R"(,"cues":[)" + cuesOf(1).substr(1, cuesOf(1).size() - 2) + "," +
                              cuesOf(1).substr(1, cuesOf(1).size() - 2) + "]")));
  // The same two cues, except that at_ms is 0 in one and 1 in the other. That difference is enough
  // for them not to be equal.
  EXPECT_TRUE(parse(manifest(oneNode + R"(,"cues":)" + cuesOf(1)), cuesOf(1, "a", 1)));
  // Extra cues name nodes of this manifest only; anything but an array counts as none.
  EXPECT_FALSE(parse(manifest(oneNode + R"(,"cues":[])"), cuesOf(1, "b")));
  EXPECT_TRUE(parse(manifest(oneNode + R"(,"cues":[])"), R"({"not":"cues"})"));
}

}  // namespace
}  // namespace talvora::feature::session
