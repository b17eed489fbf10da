#include "core/network/turn_stream_delta.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/text/utf8.hpp"
#include "tests/core/network/delta_readings.hpp"

namespace talvora::core::network {
namespace {

// Whether the direct reading took the text; whatever it took must be the tree's reading.
bool expectSameAsTree(const std::string& text) {
  const testing::DeltaReadings readings = testing::compareDeltaReadings(text);
  EXPECT_TRUE(readings.agreed) << text;
  return readings.taken;
}

const std::vector<std::string>& usualDeltas() {
  static const std::vector<std::string> texts = {
      R"({"block_index":3,"block_id":"b3","type":"narration","text":"The lamps went out.","block_complete":false})",
      R"({"block_index":0,"block_id":"b0","type":"dialogue","text":"déjà ? 雨 👍🏽","speaker":"Ana","speaker_id":"c1","emotion":"wry","block_complete":true})",
      R"({"text":"only text"})",
      R"({})",
      " \t{ \"block_index\" :\n255 ,\r\n\"text\":\"x\" }\n ",
      R"({"block_complete":true,"emotion":null,"speaker_id":null,"speaker":null,"text":null,"type":null,"block_id":null,"block_index":null})",
      R"({"block_complete":null,"block_index":2147483647,"text":""})",
      R"({"text":"esc \" \\ \/ \b \f \n \r \t end"})",
      R"({"text":"\u00e9\u20AC\ud83d\ude00\u0041\u0000!","speaker":"\"quoted\""})",
      R"({"text":"a long line of prose that runs past a few blocks of sixteen bytes, to the end \u2014 and on."})",
  };
  return texts;
}

TEST(DeltaText, ReadsTheUsualDeltasExactlyAsTheTreeDoes) {
  for (const std::string& text : usualDeltas()) EXPECT_TRUE(expectSameAsTree(text)) << text;
}

TEST(DeltaText, LeavesEverythingUnusualToTheTree) {
  const std::string declined[] = {
      // Members it does not read alone: unknown, repeated, escaped keys.
      R"({"text":"a","mood":"x"})",
      R"({"text":"a","text":"b"})",
      R"({"te\u0078t":"a"})",
      // Numbers other than plain non-negative integers within 32 bits, or of another kind.
      R"({"block_index":-1,"text":"a"})",
      R"({"block_index":1.0,"text":"a"})",
      R"({"block_index":1e2,"text":"a"})",
      R"({"block_index":01,"text":"a"})",
      R"({"block_index":2147483648,"text":"a"})",
      R"({"block_index":12345678901,"text":"a"})",
      R"({"block_index":"5","text":"a"})",
      R"({"block_index":true,"text":"a"})",
      R"({"text":5})",
      R"({"text":{"a":1}})",
      R"({"speaker":["a"],"text":"a"})",
      R"({"block_complete":"true","text":"a"})",
      R"({"block_complete":1,"text":"a"})",
      // Escapes that do not make text, a raw control character.
      R"({"text":"\ud800"})",
      R"({"text":"\udc00 low"})",
      R"({"text":"\ud800\u0041"})",
      R"({"text":"\x41"})",
      R"({"text":"\u12"})",
      "{\"text\":\"tab\tinside\"}",
      // Not one object.
      R"({"text":"a",})",
      R"({"text" "a"})",
      R"({"text":"a"} x)",
      R"({"text":"a"}{})",
      R"(["text"])",
      R"({"text":"a")",
      R"({"text":"a)",
      R"({"block_complete":tru})",
      R"({"block_complete":nul})",
      "",
      "   ",
  };
  for (const std::string& text : declined) EXPECT_FALSE(expectSameAsTree(text)) << text;
}

// Every cut and every one-byte change of the usual deltas: whatever the direct reading still
// takes is the tree's reading.
TEST(DeltaText, AgreesWithTheTreeOnEveryCutAndChangedByte) {
  const std::string bytes = "\"\\{}[],: 0-1.e9tfnu\n\x01xA";
  std::size_t taken = 0;
  for (const std::string& text : usualDeltas()) {
    for (std::size_t n = 0; n <= text.size(); ++n) taken += expectSameAsTree(text.substr(0, n));
    for (std::size_t at = 0; at < text.size(); ++at) {
      for (char b : bytes) {
        std::string changed = text;
        changed[at] = b;
        if (platform::text::isValidUtf8(changed)) taken += expectSameAsTree(changed);
      }
    }
  }
  EXPECT_GT(taken, 1000u);  // the sweep reached the direct reading, not only the declines
}

}  // namespace
}  // namespace talvora::core::network
