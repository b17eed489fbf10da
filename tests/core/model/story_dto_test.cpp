/*
 * Checks the story record: the kinds its keys accept, the text it is written as, and the
 * difference between a value sent empty and one not sent. Keys the record does not know are
 * skipped, and output follows a fixed order whatever order the input had.
 */
#include "core/model/story_dto.hpp"

#include <gtest/gtest.h>

#include "platform/json/json_codec.hpp"
#include "tests/core/model/record_table.hpp"

namespace talvora::core::model {
namespace {

using platform::json::decodeJson;
using platform::json::encodeJson;
using testing::checkRecordTable;
using testing::decodeError;
using testing::RecordTable;

TEST(StoryDto, RecordTable) {
  // 2147483648 is one above the largest 32-bit signed integer, so it must be refused rather than
  // wrapped. A null in place of tags is accepted, but a null inside the list is an error at that
  // position.
  checkRecordTable(RecordTable<StoryDto>{
      .nullKeys = {"story_id", "title", "tagline", "synopsis", "genre", "play_count", "cover_url", "cover_asset_url",
                   "card_image_url", "slider_image_url", "tags", "creator_id", "creator_name", "rating", "rating_count",
                   "language", "rating_tier"},
      .wrongKinds = {{"story_id", "7"},
                     {"genre", "true"},
                     {"play_count", "3.5"},
                     {"play_count", R"("3")"},
                     {"play_count", "2147483648"},
                     {"tags", R"("a")"},
                     {"tags", "[1]", " at $.tags[0]"},
                     {"tags", R"(["a",null])", " at $.tags[1]"},
                     {"rating", R"("4.5")"},
                     {"rating_count", "{}"},
                     {"language", "[]"}},
  });
}

TEST(StoryDto, KeepsWhatWasSentAndWritesItInDeclarationOrder) {
  const StoryDto story = decodeJson<StoryDto>(
      R"({"rating_tier":"teen","language":"","rating":4,"tags":["b","a","b"],"genre":"","extra":{"x":[1]},)"
      R"("play_count":12,"title":"T","story_id":"s1"})");
  EXPECT_EQ(story, (StoryDto{.storyId = "s1",
                             .title = "T",
                             .genre = "",
                             .playCount = 12,
                             .tags = {"b", "a", "b"},
                             .rating = 4.0,
                             .language = "",
                             .ratingTier = "teen"}));
  // The integer 4 is accepted for rating and comes back as 4.0, because the field is a
  // floating-point number. Tags keep both their order and the repeated "b". The empty genre and
  // language are written since they differ from the defaults.
  EXPECT_EQ(encodeJson(story),
            R"({"story_id":"s1","title":"T","genre":"","play_count":12,"tags":["b","a","b"],"rating":4.0,)"
            R"("language":"","rating_tier":"teen"})");
  // A null language gives the default "en", unlike the empty string above, which is kept as sent.
  EXPECT_EQ(decodeJson<StoryDto>(R"({"language":null})").language, "en");
}

}  // namespace
}  // namespace talvora::core::model
