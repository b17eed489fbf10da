/*
 * Checks how the story feed, search page and saved page are read from JSON and written back.
 * Reading is lenient about absent, null and unknown members but strict about the kind and range of
 * a value. Writing leaves out members that hold their defaults, so the default values decide what
 * the output contains.
 */
#include "core/model/catalogue_records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/json/json_codec.hpp"
#include "platform/json/json_error.hpp"

namespace talvora::core::model {
namespace {

using platform::json::decodeJson;
using platform::json::encodeJson;
using platform::json::JsonError;

// Reports just whether a JsonError was thrown, for cases where the wording does not matter. Other
// exceptions are not caught and fail the test.
template <class T>
bool fails(std::string_view json) {
  try {
    decodeJson<T>(json);
  } catch (const JsonError&) {
    return true;
  }
  return false;
}

TEST(CatalogueRecords, AbsentAndNullMembersTakeTheirDefaults) {
  EXPECT_EQ(decodeJson<FeedDto>("{}"), FeedDto{});
  EXPECT_EQ(decodeJson<StoriesPageDto>("{}"), StoriesPageDto{});
  const SavedStoriesPageDto saved = decodeJson<SavedStoriesPageDto>("{}");
  // Paging defaults are not zero: an absent or null page becomes 1 and per_page becomes 20.
  EXPECT_EQ(saved, (SavedStoriesPageDto{.stories = {}, .total = 0, .page = 1, .perPage = 20, .hasMore = false}));
  EXPECT_EQ(
      decodeJson<SavedStoriesPageDto>(R"({"stories":null,"total":null,"page":null,"per_page":null,"has_more":null})"),
      saved);
  // The search's total is optional, the saved page's is not.
  EXPECT_EQ(decodeJson<StoriesPageDto>(R"({"total":null})").total, std::nullopt);
  EXPECT_EQ(decodeJson<FeedDto>(R"({"stories":null,"total":null})"), FeedDto{});
}

TEST(CatalogueRecords, ReadsListsAsTheyCame) {
  const FeedDto feed = decodeJson<FeedDto>(
      R"({"featured":[{"story_id":"s1","title":"One","extra":{"nested":[1]}},{"story_id":"s1"}],"total":7})");
  // Stops the test on a wrong size, since the next lines index into the list.
  ASSERT_EQ(feed.featured.size(), 2u);  // duplicates are kept
  EXPECT_EQ(feed.featured[0].title, "One");
  EXPECT_EQ(feed.featured[1].storyId, "s1");
  EXPECT_TRUE(feed.stories.empty());
  EXPECT_TRUE(feed.recommended.empty());
  EXPECT_EQ(feed.total, 7);

  const SavedStoriesPageDto saved = decodeJson<SavedStoriesPageDto>(
      R"({"per_page":5,"has_more":true,"page":2,"total":11,"stories":[{"story_id":"a","rating":4,"language":""}]})");
  EXPECT_EQ(saved.perPage, 5);
  EXPECT_TRUE(saved.hasMore);
  EXPECT_EQ(saved.page, 2);
  EXPECT_EQ(saved.total, 11);
  ASSERT_EQ(saved.stories.size(), 1u);
  // The whole number 4 is accepted for a floating-point member.
  EXPECT_EQ(saved.stories[0].rating, 4.0);
  EXPECT_EQ(saved.stories[0].language, "");
}

TEST(CatalogueRecords, AValueOfTheWrongKindFailsTheWholeAnswer) {
  // One bad element inside a list rejects the whole page. 2147483648 is one above the 32-bit
  // maximum, 3.5 is no whole count, and the text "3" is not converted to a number.
  for (const char* json :
       {R"({"stories":[null]})", R"({"stories":[{"tags":[1]}]})", R"({"stories":[{"play_count":3.5}]})",
        R"({"total":2147483648})", R"({"stories":{}})", R"({"stories":["s1"]})", R"({"total":"3"})"}) {
    EXPECT_TRUE(fails<StoriesPageDto>(json)) << json;
  }
  for (const char* json : {R"({"page":1.5})", R"({"has_more":"true"})", R"({"per_page":-2147483649})"}) {
    EXPECT_TRUE(fails<SavedStoriesPageDto>(json)) << json;
  }
  EXPECT_TRUE(fails<FeedDto>(R"({"recommended":[{"title":5}]})"));
}

TEST(CatalogueRecords, WritesMembersInTableOrderWithoutDefaults) {
  EXPECT_EQ(encodeJson(SavedStoriesPageDto{}), "{}");
  // per_page is missing from the output because 20 is its default, while page 2 differs from the
  // default 1 and is written.
  EXPECT_EQ(encodeJson(SavedStoriesPageDto{
                .stories = {StoryDto{.storyId = "a"}}, .total = 3, .page = 2, .perPage = 20, .hasMore = true}),
            R"({"stories":[{"story_id":"a"}],"total":3,"page":2,"has_more":true})");
  // A total of 0 is written because its default here is no value at all, and an all-default story
  // still appears as {} so that the list keeps its length.
  EXPECT_EQ(encodeJson(FeedDto{.stories = {}, .featured = {StoryDto{}}, .recommended = {}, .total = 0}),
            R"({"featured":[{}],"total":0})");
}

}  // namespace
}  // namespace talvora::core::model
