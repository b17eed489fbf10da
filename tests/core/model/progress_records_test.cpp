/*
 * Checks how progress figures travel between JSON and their record, and what two helpers on that
 * record conclude from them. The record tables cover nulls and wrong kinds, one round of full data
 * fixes number format and key order, and the helper tests build records directly. Default values
 * are left out when writing, so the edge between a default and a near default, such as negative
 * zero, matters here.
 */
#include "core/model/progress_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/json/json_codec.hpp"
#include "tests/core/model/record_table.hpp"

namespace talvora::core::model {
namespace {

using platform::json::decodeJson;
using platform::json::encodeJson;
using testing::checkRecordTable;
using testing::RecordTable;

// Counts must be JSON integers, so 2.5 is refused, and flags must be real booleans, so neither 1
// nor "false" is converted.
TEST(ProgressRecords, RecordTables) {
  checkRecordTable(RecordTable<ProgressDto>{
      .nullKeys = {"percentage", "current_event", "total_events", "chapter_label", "message_count", "label",
                   "chapter_completed", "milestone_reached", "story_complete"},
      .wrongKinds = {{"percentage", R"("40")"},
                     {"percentage", "true"},
                     {"current_event", "2.5"},
                     {"total_events", R"("9")"},
                     {"chapter_label", "3"},
                     {"message_count", "[]"},
                     {"label", "{}"},
                     {"chapter_completed", R"("false")"},
                     {"story_complete", "1"}},
  });
  // A null progress decodes to an absent one. A fault inside it is reported with the full path
  // from the outer object.
  checkRecordTable(RecordTable<SessionProgressResponseDto>{
      .nullKeys = {"progress"},
      .wrongKinds = {{"progress", "[]"}, {"progress", R"({"current_event":"1"})", " at $.progress.current_event"}},
  });
}

TEST(ProgressRecords, ReadsWholePercentagesAndWritesInOrder) {
  const auto response = decodeJson<SessionProgressResponseDto>(
      R"({"progress":{"story_complete":true,"label":"L","chapter_label":"Ch 2","percentage":40,"current_event":3,)"
      R"("total_events":9,"message_count":12,"chapter_completed":true,"milestone_reached":true,"x":{}}})");
  // The dereferences below need a present value, so the test stops here when progress is absent.
  ASSERT_TRUE(response.progress);
  EXPECT_EQ(*response.progress, (ProgressDto{.percentage = 40.0,
                                             .currentEvent = 3,
                                             .totalEvents = 9,
                                             .chapterLabel = "Ch 2",
                                             .messageCount = 12,
                                             .label = "L",
                                             .chapterCompleted = true,
                                             .milestoneReached = true,
                                             .storyComplete = true}));
  // The percentage was sent as 40 and comes back as 40.0, because it is held as a double. The
  // unknown x is dropped, and keys follow the record's order, not the input's.
  EXPECT_EQ(encodeJson(*response.progress),
            R"({"percentage":40.0,"current_event":3,"total_events":9,"chapter_label":"Ch 2","message_count":12,)"
            R"("label":"L","chapter_completed":true,"milestone_reached":true,"story_complete":true})");
  // A present record holding just defaults is written as an empty object, which keeps it apart
  // from an absent one, where the key is left out.
  EXPECT_EQ(encodeJson(SessionProgressResponseDto{.progress = ProgressDto{}}), R"({"progress":{}})");
  // Only an exact 0.0 is the default; a negative zero is written.
  EXPECT_EQ(encodeJson(ProgressDto{.percentage = -0.0}), R"({"percentage":-0.0})");
}

TEST(ProgressRecords, HasRealProgress) {
  struct Case {
    double percentage;
    std::int32_t currentEvent;
    bool real;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Either a percentage above zero or an event number above zero is enough. NaN compares false
  // with everything, so it counts as no progress by itself, yet {nan, 1} is real through its
  // event. 1e-300 shows that no rounding or threshold is applied.
  const std::vector<Case> cases = {{0.0, 0, false},  {0.0, 3, true},   {12.5, 0, true},
                                   {-4.0, 0, false}, {nan, 0, false},  {nan, 1, true},
                                   {0.0, -1, false}, {-0.0, 0, false}, {1e-300, 0, true}};
  for (const auto& c : cases) {
    EXPECT_EQ((ProgressDto{.percentage = c.percentage, .currentEvent = c.currentEvent}.hasRealProgress()), c.real)
        << c.percentage << " " << c.currentEvent;
  }
}

TEST(ProgressRecords, EffectiveChapterLabelFallsBackOnlyForABlankChapterLabel) {
  struct Case {
    std::string chapterLabel, label, effective;
  };
  // Blankness is tested on a trimmed view, but the chosen label is returned with its spaces: " Ch
  // 1 " stays as it is. An em space plus a newline is blank and yields the other label. When both
  // are empty the result is empty.
  const std::vector<Case> cases = {
      {"Ch 1", "L", "Ch 1"}, {" Ch 1 ", "L", " Ch 1 "},  {"   ", "L", "L"},         {"", "L", "L"},
      {"", "", ""},          {"\u2003\n", " x ", " x "}, {"\u200b", "L", "\u200b"},  // zero width is no white space
  };
  for (const auto& c : cases) {
    EXPECT_EQ((ProgressDto{.chapterLabel = c.chapterLabel, .label = c.label}.effectiveChapterLabel()), c.effective)
        << c.chapterLabel;
  }
}

}  // namespace
}  // namespace talvora::core::model
