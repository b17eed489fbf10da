/*
 * Decodes recaps and checks which of their texts is shown and whether it is fit for a transcript.
 * The choice of text tests for emptiness, while the transcript tests for blankness afterwards, so
 * the two can disagree on the same record. Encoding and equality are checked on records built
 * directly.
 */
#include "core/model/recap_records.hpp"

#include <gtest/gtest.h>

#include "platform/json/json_codec.hpp"
#include "tests/core/model/record_table.hpp"

namespace talvora::core::model {
namespace {

using platform::json::decodeJson;
using platform::json::encodeJson;
using testing::checkRecordTable;
using testing::RecordTable;

TEST(RecapRecords, RecordTables) {
  // The outer record holds a nested one, so a null recap gives an empty body and not an absent
  // value.
  checkRecordTable(RecordTable<RecapDto>{
      .nullKeys = {"recap"},
      .wrongKinds = {{"recap", R"("text")"}, {"recap", "[]"}, {"recap", R"({"short":1})", " at $.recap.short"}},
  });
  checkRecordTable(RecordTable<RecapBodyDto>{
      .nullKeys = {"content", "full_content", "short", "last_choice"},
      .wrongKinds = {{"content", "1"}, {"full_content", "{}"}, {"short", "[]"}, {"last_choice", "true"}},
  });
}

TEST(RecapRecords, TextAndTranscriptRecap) {
  struct Case {
    std::string data;
    std::string text;
    std::optional<std::string> transcript;
  };
  // The first non-empty text wins, in the order content, short, full_content. Three spaces in
  // content are not empty, so they win over "S"; being blank, they then give no transcript instead
  // of falling back. A usable transcript keeps its outer spaces.
  const std::vector<Case> cases = {
      {"{}", "", std::nullopt},
      {R"({"recap":null})", "", std::nullopt},
      {R"({"recap":{"short":"S"}})", "S", "S"},
      {R"({"recap":{"full_content":"F"}})", "F", "F"},
      {R"({"recap":{"content":"C","short":"S","full_content":"F"}})", "C", "C"},
      {R"({"recap":{"short":"S","full_content":"F"}})", "S", "S"},
      {R"({"recap":{"content":"   ","short":"S"}})", "   ", std::nullopt},
      {R"({"recap":{"short":"\u00a0","full_content":"F"}})", "\u00a0", std::nullopt},
      {R"({"recap":{"content":" C "}})", " C ", " C "},
      {R"({"recap":{"last_choice":"went left"}})", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto recap = decodeJson<RecapDto>(c.data);
    EXPECT_EQ(recap.recap.text(), c.text) << c.data;
    EXPECT_EQ(transcriptRecap(recap), c.transcript) << c.data;
  }
}

TEST(RecapRecords, LastChoiceTakesPartInEqualityAndIsWrittenOnlyWhenSet) {
  const RecapBodyDto a{.short_ = "S", .lastChoice = "left"};
  const RecapBodyDto b{.short_ = "S", .lastChoice = "right"};
  // Two recaps that read the same still differ when their last choices do, so equality cannot
  // stand in for comparing texts.
  EXPECT_NE(a, b);
  EXPECT_EQ(a.text(), b.text());
  EXPECT_EQ(encodeJson(RecapDto{.recap = a}), R"({"recap":{"short":"S","last_choice":"left"}})");
  EXPECT_EQ(encodeJson(RecapDto{.recap = {.content = "C", .fullContent = "F", .short_ = "S"}}),
            R"({"recap":{"content":"C","full_content":"F","short":"S"}})");
}

}  // namespace
}  // namespace talvora::core::model
