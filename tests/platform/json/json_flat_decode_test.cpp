/*
 * Holds the direct decoding of flat JSON records to the results of the tree decoder. A text goes
 * to decodeFlatRecord, which either fills a Piece and returns true or declines it; whatever it
 * fills must equal what decodeJson makes of the same text through throughTree. One test lists
 * texts that must be taken and texts that must be declined, and the other edits good texts at
 * random and looks only for disagreement. Declining is a valid answer in that second test, a
 * different result is not.
 */
#include "platform/json/json_flat_decode.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talvora::platform::json {
namespace {

enum class Tone { Plain, Loud };

// The parameter has no name because only its type matters: it ties this table to Tone.
constexpr auto jsonEnumNames(Tone) { return enumNames<Tone>({{Tone::Plain, "plain"}, {Tone::Loud, "loud"}}); }

// Several defaults are deliberately not the type's zero value (7, "narration", "calm", -1), so a
// field that was zeroed where the default belongs shows up in the comparison.
struct Piece {
  std::int32_t index = 7;
  std::string id;
  std::string kind = "narration";
  std::optional<std::string> speaker;
  std::optional<std::string> mood = "calm";
  std::int64_t at = -1;
  bool done = false;
  Tone tone = Tone::Plain;
  std::vector<std::string> tags;
  bool operator==(const Piece&) const = default;

  static constexpr auto jsonFields() {
    // id is the one required field: a record without it, or with it null, is declined by the fast
    // path, as the lists below expect.
    return fields(field("index", &Piece::index), required("id", &Piece::id), field("kind", &Piece::kind),
                  field("speaker", &Piece::speaker), field("mood", &Piece::mood), field("at", &Piece::at),
                  field("done", &Piece::done), field("tone", &Piece::tone), field("tags", &Piece::tags));
  }
};

// The tree's reading of the text, or nothing when it refuses it.
std::optional<Piece> throughTree(const std::string& text) {
  try {
    return decodeJson<Piece>(text);
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

// Whatever the fast path reads must be exactly what the tree reads; a record left by an
// earlier text must not show through.
void expectSameAsTree(const std::string& text, bool utf8Checked = false) {
  // Starts from values that no default matches, so a member absent from the text must be reset by
  // the decoder. For {"id":"a"}, index has to come back as 7, not stay 99.
  Piece fast{.index = 99, .id = "stale", .kind = "stale", .speaker = "stale", .mood = std::nullopt, .done = true};
  if (decodeFlatRecord(text, fast, utf8Checked)) {
    const auto tree = throughTree(text);
    // Without this check a text the fast path takes but the tree refuses would dereference an
    // empty optional in the next line.
    ASSERT_TRUE(tree.has_value()) << text;
    EXPECT_EQ(fast, *tree) << text;
  }
}

TEST(FlatRecordDecoding, ReadsFlatObjectsExactlyAsTheTreeDoes) {
  // These include the edges of int32, -0, null for optional and plain fields, surrogate pairs, and
  // raw UTF-8 of two, three and four bytes. The value -9007199254740993 is -(2^53 + 1), which a
  // double cannot hold, so reading it by way of one would change the last digit.
  const std::string taken[] = {
      R"({"id":"a"})",
      R"( {"index":3,"id":"b","kind":"dialogue","speaker":"Ana","mood":null,"at":-9007199254740993,"done":true} )",
      "{\n\t\"done\" : false ,\"id\":\"\",\"index\":-0\r\n}",
      R"({"index":null,"id":"x","kind":null,"speaker":null,"at":null,"done":null})",
      R"({"id":"esc \" \\ \/ \b \f \n \r \t \u00e9 \u20AC \ud83d\ude00 \u0000 end"})",
      R"({"id":"caf)"
      "\xC3\xA9"
      R"( )"
      "\xE9\x9B\xA8"
      R"( )"
      "\xF0\x9F\x91\x8D"
      R"("})",
      R"({"index":2147483647,"id":"max"})",
      R"({"index":-2147483648,"id":"min"})",
  };
  for (const std::string& text : taken) {
    Piece fast;
    // The return value is checked separately because expectSameAsTree passes silently when the
    // fast path declines.
    EXPECT_TRUE(decodeFlatRecord(text, fast)) << text;
    expectSameAsTree(text);
  }

  // Declined: not JSON, not flat, or not read the same way without the tree.
  const std::string declined[] = {
      R"({"id":"a","extra":1})",
      R"({"id":"a","id":"b"})",
      R"({"id":"a","index":"1"})",
      R"({"id":"a","index":1.0})",
      R"({"id":"a","index":1e2})",
      R"({"id":"a","index":2147483648})",
      R"({"id":"a","index":01})",
      R"({"id":"a","done":"true"})",
      R"({"id":"a","kind":5})",
      R"({"id":null})",
      R"({"index":1})",
      R"({"id":"a","tone":"loud"})",
      R"({"id":"a","tags":[]})",
      R"({"id":"a",})",
      R"({"id":"a"} x)",
      R"({"id":"a"})"
      "\n{}",
      R"({"i\u0064":"a"})",
      R"({"id":"\ud800"})",
      R"({"id":"\udc00"})",
      R"({"id":"\ud800\u0041"})",
      R"({"id":"\x"})",
      R"({"id":"\u12"})",
      "{\"id\":\"tab\there\"}",
      R"({"id":"a")",
      R"(["id"])",
      R"({"id":"a","done":nul})",
      R"({"id":"a","done":truex})",
      "{\"id\":\"\xC3\x28\"}",
      "{\"id\":\"\xED\xA0\x80\"}",
      "",
      R"({"id":"a","index":-})",
      R"({"id":"a","at":12345678901234567890})",
  };
  for (const std::string& text : declined) {
    Piece fast;
    // Some of these are valid JSON, such as the repeated id or the extra member, so false means
    // "not handled here", not "malformed".
    EXPECT_FALSE(decodeFlatRecord(text, fast)) << text;
  }
}

// Every text one or two byte changes away from flat ones: the fast path either declines
// or agrees with the tree.
TEST(FlatRecordDecoding, NeverDisagreesWithTheTreeOnNearbyTexts) {
  const std::string seeds[] = {
      R"({"index":12,"id":"b1","kind":"dialogue","speaker":"Ana \"A\"","mood":null,"at":-5,"done":true})",
      R"({"id":"x\u00e9\ud83d\ude00","done":false})",
  };
  // An array of single characters has no terminating zero, so sizeof counts exactly the 21
  // choices.
  const char alphabet[] = {'"', '\\', '{', '}', ',',  ':', '0',    '9',    '-',    '.',   'e',
                           'n', 't',  'u', ' ', '\n', 'x', '\x01', '\x7F', '\xC3', '\xA9'};
  // A fixed start makes the edits the same on each run, so a failing text can be reproduced.
  std::uint32_t random = 12345;
  const auto next = [&random](std::uint32_t n) {
    random = random * 1664525u + 1013904223u;
    // The low bits of a generator that wraps at 2^32 repeat in short cycles, so the lowest eight
    // are dropped before the remainder is taken.
    return (random >> 8) % n;
  };
  for (const std::string& seed : seeds) {
    expectSameAsTree(seed);
    for (int round = 0; round < 4000; ++round) {
      std::string text = seed;
      for (int edits = 1 + static_cast<int>(next(2)); edits > 0; --edits) {
        // The text cannot be empty here: the seeds are far longer than the two characters that two
        // erasures could remove. An empty one would make next divide by zero.
        const std::size_t at = next(static_cast<std::uint32_t>(text.size()));
        switch (next(3)) {
          case 0: text[at] = alphabet[next(sizeof alphabet)]; break;
          case 1: text.insert(at, 1, alphabet[next(sizeof alphabet)]); break;
          default: text.erase(at, 1); break;
        }
      }
      expectSameAsTree(text);
    }
  }
}

}  // namespace
}  // namespace talvora::platform::json
