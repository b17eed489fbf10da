/*
 * Tests the mapping between C++ records and JSON text in both directions. Probe has a member for
 * each kind of field under test, and its jsonFields list ties keys to members. Decoding cases
 * start from base(), change what the JSON should change, and compare whole records; refused input
 * is compared by its exact message. Encoding cases compare the text and then decode it again, so
 * the two directions must agree.
 */
#include "platform/json/json_codec.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace talvora::platform::json {
namespace {

// Unnamed is left out of the name table below on purpose, to test a value that cannot be written.
enum class Mood { Calm, Angry, Unnamed };

constexpr auto jsonEnumNames(Mood) { return enumNames<Mood>({{Mood::Calm, "calm"}, {Mood::Angry, "angry"}}); }

// A value with a codec of its own: "major.minor" as one string.
struct Version {
  int major = 1;
  int minor = 0;
  bool operator==(const Version&) const = default;
};

}  // namespace

// A specialisation has to be declared in a namespace that encloses the template, so the unnamed
// namespace is closed before this one and opened again after it.
template <>
struct JsonCodec<Version> {
  static Version decode(const JsonElement& value) {
    const auto text = value.stringContent();
    // A value that is not a string has no text and is treated like a string without a dot. The
    // test for npos comes first below, so text is not dereferenced when it is empty.
    const auto dot = text ? text->find('.') : std::string_view::npos;
    if (dot == std::string_view::npos || dot != 1 || text->size() != 3) {
      throw JsonError("Version must look like major.minor");
    }
    // The checks above leave three characters with the dot in the middle, so "2.7" gives '2' - '0'
    // = 2 and '7' - '0' = 7.
    return {(*text)[0] - '0', (*text)[2] - '0'};
  }
  static void encode(const Version& v, JsonWriter& out) {
    out.string(std::to_string(v.major) + "." + std::to_string(v.minor));
  }
};

namespace {

// A field codec that insists on an exact key set, like the app's strict fields.
struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

// Passed to field() as an object, so it applies to that one field and not to Point in general.
struct ExactPointCodec {
  Point decode(const JsonElement& value) const {
    // A size of two with both names present leaves no room for another key, and makes the
    // dereferenced find() results below valid. The order of keys is free: {"y":2,"x":1} gives x =
    // 1 and y = 2.
    if (!value.isObject() || value.size() != 2 || !value.contains("x") || !value.contains("y")) {
      throw JsonError("point keys must be exactly x, y");
    }
    return {decodeJson<int>(*value.find("x")), decodeJson<int>(*value.find("y"))};
  }
  // Both keys are written even when a coordinate is zero, unlike the fields of a record, because
  // decode insists on both.
  void encode(const Point& p, JsonWriter& out) const {
    out.beginObject();
    out.key("x");
    out.integer(p.x);
    out.key("y");
    out.integer(p.y);
    out.endObject();
  }
};

// Neither key is required, so "{}" decodes to the initial values and an unchanged Inner is written
// as "{}".
struct Inner {
  std::string label = "none";
  std::int32_t level = 1;
  bool operator==(const Inner&) const = default;
  static constexpr auto jsonFields() { return fields(field("label", &Inner::label), field("level", &Inner::level)); }
};

// The member initialisers are part of the format: they supply the value for an absent key, and a
// field still equal to its initial value is not written. Changing one changes the meaning of
// stored JSON.
struct Probe {
  std::string id;
  std::optional<std::string> note;
  std::string title = "Untitled";
  std::int32_t count = 0;
  std::int64_t revision = 0;
  double ratio = 0.0;
  bool flag = false;
  Mood mood = Mood::Calm;
  std::optional<Mood> maybeMood;
  Inner inner;
  std::optional<Inner> extra;
  std::vector<std::string> tags;
  std::vector<Inner> items;
  std::vector<JsonElement> anything;
  JsonObject meta;
  std::optional<JsonElement> raw;
  Version version;
  std::optional<Point> point;
  std::optional<std::string> stop;

  bool operator==(const Probe&) const = default;

  // A required key must be present when decoding and is written even when its value is the initial
  // one. That is separate from being nullable: stop must be there but may be null, while id must
  // be there and be a string. The order here is the order of the output.
  static constexpr auto jsonFields() {
    return fields(required("id", &Probe::id), field("note", &Probe::note), field("title", &Probe::title),
                  field("count", &Probe::count), field("revision", &Probe::revision), field("ratio", &Probe::ratio),
                  field("flag", &Probe::flag), field("mood", &Probe::mood), field("maybe_mood", &Probe::maybeMood),
                  field("inner", &Probe::inner), field("extra", &Probe::extra), field("tags", &Probe::tags),
                  field("items", &Probe::items), field("anything", &Probe::anything), field("meta", &Probe::meta),
                  field("raw", &Probe::raw), field("version", &Probe::version),
                  field("point", &Probe::point, ExactPointCodec{}), required("stop", &Probe::stop));
  }
};

Probe base() { return Probe{.id = "p1"}; }

// Returns the message of the JsonError, or a marker that equals none of the expected messages, so
// a case that is wrongly accepted fails with a readable difference.
std::string decodeError(std::string_view json) {
  try {
    decodeJson<Probe>(json);
  } catch (const JsonError& e) {
    return e.what();
  }
  return "<decoded>";
}

// For a field that is not required, null means the initial value if the member is not optional,
// and no value if it is, even for raw, which could hold a JSON null. An unknown enum name is
// treated the same way, and names are case-sensitive, so "ANGRY" gives no value. Unknown keys are
// skipped at any depth shown here.
TEST(RecordCodec, DecodesEachFieldPolicy) {
  struct Case {
    std::string json;  // members after "id" and "stop"
    std::function<void(Probe&)> expect;
  };
  const std::vector<Case> cases = {
      {"", [](Probe&) {}},
      {R"("unknown":{"deep":[1]},"inner":{"label":"x","debug":true})", [](Probe& p) { p.inner.label = "x"; }},
      {R"("title":null,"count":null,"revision":null,"ratio":null,"flag":null,"mood":null,"inner":null,)"
       R"("tags":null,"items":null,"anything":null,"meta":null,"version":null)",
       [](Probe&) {}},
      {R"("note":null,"maybe_mood":null,"extra":null,"raw":null,"point":null)", [](Probe&) {}},
      {R"("note":"n","extra":{},"raw":[1,"a"],"point":{"y":2,"x":1})",
       [](Probe& p) {
         p.note = "n";
         p.extra = Inner{};
         p.raw = parseJson(R"([1,"a"])");
         p.point = Point{1, 2};
       }},
      {R"("mood":"furious","maybe_mood":"ANGRY")", [](Probe&) {}},
      {R"("mood":"angry","maybe_mood":"calm")",
       [](Probe& p) {
         p.mood = Mood::Angry;
         p.maybeMood = Mood::Calm;
       }},
      {R"("count":-2147483648,"revision":9223372036854775807,"ratio":3)",
       [](Probe& p) {
         // The smallest 32-bit and the largest 64-bit integer must pass, and a whole number such
         // as 3 is accepted for a double.
         p.count = -2147483648;
         p.revision = 9223372036854775807;
         p.ratio = 3.0;
       }},
      {R"("ratio":2.5e-1,"flag":true,"version":"2.7")",
       [](Probe& p) {
         p.ratio = 0.25;
         p.flag = true;
         p.version = {2, 7};
       }},
      {R"("tags":["b","a","b",""],"items":[{},{"level":5}],"anything":[null,1.50,"x",{"k":[]}],"meta":{"z":1,"a":2})",
       [](Probe& p) {
         p.tags = {"b", "a", "b", ""};
         p.items = {Inner{}, Inner{.level = 5}};
         p.anything = {JsonElement(), parseJson("1.50"), JsonElement::makeString("x"), parseJson(R"({"k":[]})")};
         p.meta = JsonObject(parseJson(R"({"z":1,"a":2})"));
       }},
      {R"("stop":"done")", [](Probe& p) { p.stop = "done"; }},
  };
  for (const auto& c : cases) {
    // The case's members follow a fixed id and stop. The last case therefore contains stop twice,
    // null and then "done", and expects the later one to win.
    const std::string json = R"({"id":"p1","stop":null)" + (c.json.empty() ? "" : "," + c.json) + "}";
    Probe expected = base();
    c.expect(expected);
    EXPECT_EQ(decodeJson<Probe>(json), expected) << json;
  }
  // Keys may come in another order than the declared one.
  EXPECT_EQ(decodeJson<Probe>(R"({"stop":null,"id":"p1"})"), base());
  EXPECT_EQ(decodeJson<Inner>("{}"), Inner{});
}

// The path starts at $ for the root and grows by .key and [index], as in $.extra.level or
// $.tags[1]. Messages thrown by the hand-written codecs come through unchanged, with no path
// added.
TEST(RecordCodec, RefusesWhatDoesNotFitWithThePathInTheMessage) {
  struct Case {
    std::string json;
    std::string message;
  };
  // Has no braces, so that cases can append to it. It is 21 characters long: in the last case the
  // brace is at offset 0, the stray comma at 22, and the closing brace that is reported at 23.
  const std::string ok = R"("id":"p1","stop":null)";
  // Integers are judged by how they are written, so 1.0 and 1e2 are refused although their values
  // are whole. The range limit for a double applies to the value: 1 with 400 zeros and e-1 is
  // 1e399, still too large. A number for mood is an error, whereas an unknown name is not.
  const std::vector<Case> cases = {
      {R"({"stop":null})", "Missing required key 'id' at $"},
      {R"({"id":"p1"})", "Missing required key 'stop' at $"},
      {R"({"id":null,"stop":null})", "Expected a string but found null at $.id"},
      {R"({"id":7,"stop":null})", "Expected a string but found a number at $.id"},
      {"{" + ok + R"(,"title":true})", "Expected a string but found a boolean at $.title"},
      {"{" + ok + R"(,"count":"5"})", "Expected a 32-bit integer but found a string at $.count"},
      {"{" + ok + R"(,"count":2147483648})",
       "Expected a 32-bit integer but found a number out of its range at $.count"},
      {"{" + ok + R"(,"count":1.0})",
       "Expected a 32-bit integer but found a number with a fraction or exponent at $.count"},
      {"{" + ok + R"(,"count":1e2})",
       "Expected a 32-bit integer but found a number with a fraction or exponent at $.count"},
      {"{" + ok + R"(,"revision":9223372036854775808})",
       "Expected a 64-bit integer but found a number out of its range at $.revision"},
      {"{" + ok + R"(,"ratio":"1.5"})", "Expected a number but found a string at $.ratio"},
      {"{" + ok + R"(,"ratio":1e400})", "Expected a number but found a number out of its range at $.ratio"},
      {"{" + ok + R"(,"ratio":1)" + std::string(400, '0') + "e-1}",
       "Expected a number but found a number out of its range at $.ratio"},
      {"{" + ok + R"(,"flag":"true"})", "Expected a boolean but found a string at $.flag"},
      {"{" + ok + R"(,"mood":1})", "Expected a string but found a number at $.mood"},
      {"{" + ok + R"(,"inner":[]})", "Expected an object but found an array at $.inner"},
      {"{" + ok + R"(,"extra":{"level":"high"}})", "Expected a 32-bit integer but found a string at $.extra.level"},
      {"{" + ok + R"(,"tags":["a",null]})", "Expected a string but found null at $.tags[1]"},
      {"{" + ok + R"(,"tags":[3]})", "Expected a string but found a number at $.tags[0]"},
      {"{" + ok + R"(,"tags":{}})", "Expected an array but found an object at $.tags"},
      {"{" + ok + R"(,"items":[{},"x"]})", "Expected an object but found a string at $.items[1]"},
      {"{" + ok + R"(,"meta":[]})", "Expected an object but found an array at $.meta"},
      {"{" + ok + R"(,"version":"v1"})", "Version must look like major.minor"},
      {"{" + ok + R"(,"point":{"x":1,"y":2,"z":3}})", "point keys must be exactly x, y"},
      {"[]", "Expected an object but found an array at $"},
      {"{" + ok + ",}", "Invalid JSON at offset 23: unexpected character"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeError(c.json), c.message) << c.json;
}

// The comparison is by value, so assigning the initial value again writes nothing. The sign of
// zero counts, though: -0.0 == 0.0 in C++, yet it must be written or the sign would be lost.
TEST(RecordCodec, EncodesOnlyWhatDiffersFromTheInitialValueInDeclarationOrder) {
  struct Case {
    std::function<void(Probe&)> change;
    std::string json;
  };
  const std::vector<Case> cases = {
      {[](Probe&) {}, R"({"id":"p1","stop":null})"},
      {[](Probe& p) {
         p.title = "Untitled";
         p.inner = Inner{};
         p.mood = Mood::Calm;
         p.version = Version{};
         p.ratio = 0.0;
       },
       R"({"id":"p1","stop":null})"},
      {[](Probe& p) { p.inner.level = 2; }, R"({"id":"p1","inner":{"level":2},"stop":null})"},
      {[](Probe& p) { p.ratio = -0.0; }, R"({"id":"p1","ratio":-0.0,"stop":null})"},
      {[](Probe& p) { p.ratio = 12345678.0; }, R"({"id":"p1","ratio":1.2345678E7,"stop":null})"},
      {[](Probe& p) {
         p.note = "é\"";
         p.title = "T";
         p.count = -1;
         p.revision = 3000000000;
         p.ratio = 1.0;
         p.flag = true;
         p.mood = Mood::Angry;
         p.maybeMood = Mood::Calm;
         // Equal to a fresh Inner but different from the initial empty optional, so it is written,
         // as "{}".
         p.extra = Inner{};
         p.tags = {"x"};
         p.items = {Inner{}};
         // Numbers inside free-form JSON keep their spelling: 3.50 here and 1e3 in meta come out
         // as they went in, while ratio is formatted from its double value.
         p.anything = {JsonElement(), parseJson("3.50")};
         p.meta = JsonObject(parseJson(R"({"b":1e3,"a":null})"));
         p.raw = parseJson("[]");
         p.version = {2, 1};
         p.point = Point{3, 4};
         p.stop = "end";
       },
       R"({"id":"p1","note":"é\"","title":"T","count":-1,"revision":3000000000,"ratio":1.0,"flag":true,)"
       R"("mood":"angry","maybe_mood":"calm","extra":{},"tags":["x"],"items":[{}],"anything":[null,3.50],)"
       R"("meta":{"b":1e3,"a":null},"raw":[],"version":"2.1","point":{"x":3,"y":4},"stop":"end"})"},
  };
  for (const auto& c : cases) {
    Probe value = base();
    c.change(value);
    const std::string text = encodeJson(value);
    EXPECT_EQ(text, c.json);
    // Decoding must restore the fields that were left out, which ties the omission rule to the
    // initial values used by the decoder.
    EXPECT_EQ(decodeJson<Probe>(text), value) << text;
  }
}

// JSON has no NaN, and Unnamed has no text. Both must throw, since dropping the field would read
// back as its initial value.
TEST(RecordCodec, RefusesValuesThatJsonCannotHold) {
  Probe nan = base();
  nan.ratio = std::nan("");
  EXPECT_THROW(encodeJson(nan), JsonError);
  Probe unnamed = base();
  unnamed.mood = Mood::Unnamed;
  EXPECT_THROW(encodeJson(unnamed), JsonError);
}

TEST(RecordCodec, ReadsListsAndTreesAtTheTop) {
  EXPECT_EQ(decodeJson<std::vector<std::int64_t>>("[1,-2]"), (std::vector<std::int64_t>{1, -2}));
  EXPECT_EQ(decodeJson<std::optional<Inner>>("null"), std::nullopt);
  EXPECT_EQ(decodeJson<JsonObject>(R"({"a":1})"), parseJson(R"({"a":1})"));
  EXPECT_THROW(decodeJson<JsonObject>("[]"), JsonError);
  // The same unknown name that a field tolerates is an error in a list, where an element has no
  // initial value to fall back on.
  EXPECT_THROW(decodeJson<std::vector<Mood>>(R"(["calm","sad"])"), JsonError);
  // The omission rule holds inside lists too: the unchanged second element keeps its place as
  // "{}".
  EXPECT_EQ(encodeJson(std::vector<Inner>{Inner{.label = "a"}, Inner{}}), R"([{"label":"a"},{}])");
}

}  // namespace
}  // namespace talvora::platform::json
