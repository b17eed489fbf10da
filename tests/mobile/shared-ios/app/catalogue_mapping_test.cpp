/*
 * Checks how catalogue data is turned into what the UI shows: stories, the merged feed, session
 * rows, profile fields and a report's identifier. The story, feed and session tests fill DTOs by
 * hand, while the display and report tests parse JSON literals so that number spelling and
 * explicit nulls reach the mapping. Tables of input and expected text name the failing input in
 * their message. Fallbacks differ from field to field: some replace a blank text, others act just
 * on a missing one.
 */
#include "mobile/shared-ios/app/catalogue_mapping.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/json/json_parser.hpp"

namespace talvora::shared::ios {
namespace {

using core::model::StoryDto;
using platform::json::JsonObject;
using platform::json::parseJson;

// The default title "T" doubles as a mark: the feed test prints a title just when it differs from
// it.
StoryDto dto(std::string id, std::string title = "T") {
  StoryDto s;
  s.storyId = std::move(id);
  s.title = std::move(title);
  return s;
}

TEST(CatalogueMapping, AStoryKeepsItsFieldsAndDropsBlankOptionalTexts) {
  StoryDto s = dto("s1", "Harbour");
  s.tagline = "tag";
  s.synopsis = "syn";
  // A space followed by a no-break space still counts as blank, so the creator name comes out
  // absent. A check for ASCII spaces alone would let it through.
  s.creatorName = " \u00A0";
  s.genre = "mystery";
  s.rating = 4.5;
  EXPECT_EQ(toUi(s), (UiStory{.id = "s1",
                              .title = "Harbour",
                              .tagline = "tag",
                              .synopsis = "syn",
                              .creatorName = std::nullopt,
                              .genre = "mystery",
                              .rating = 4.5,
                              .playCount = std::nullopt}));
}

TEST(CatalogueMapping, TheFeedListsEachStoryOnceAtItsFirstPlace) {
  core::model::FeedDto feed;
  feed.featured = {dto("a"), dto("b")};
  feed.recommended = {dto("c", "first c"), dto("a")};
  // Sections are read as featured, recommended, then stories: a and b, then c (a is a repeat),
  // then d and e (b and c are repeats). The title in the joined text shows that the copy of c met
  // first is the one kept.
  feed.stories = {dto("d"), dto("b"), dto("c", "second c"), dto("e")};
  std::vector<std::string> ids;
  for (const auto& s : feedStories(feed)) ids.push_back(s.storyId + (s.title == "T" ? "" : ":" + s.title));
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c:first c", "d", "e"}));
  EXPECT_TRUE(feedStories({}).empty());
}

TEST(CatalogueMapping, SessionRowsFallBackForIdTitleAndStatus) {
  core::model::SessionSummaryDto row;
  row.id = "rec-1";
  row.status = " ";
  row.story = dto("s", " ");
  // With no session id the row's own id is used, a blank status becomes "active", and a blank
  // story title ends as an empty title.
  EXPECT_EQ(toUiSession(row), (UiSession{.id = "rec-1", .title = "", .status = "active", .started = false}));
  // A session id that is present is kept even when it is just spaces, unlike the status, where
  // blank means missing.
  row.sessionId = "  ";
  row.storyTitle = "Kept";
  row.status = "paused";
  row.progress = core::model::StoredProgressDto{.currentEventId = "ev-1"};
  EXPECT_EQ(toUiSession(row), (UiSession{.id = "  ", .title = "Kept", .status = "paused", .started = true}));
  // Progress that names a blank event does not count as started.
  row.progress = core::model::StoredProgressDto{.currentEventId = " "};
  EXPECT_FALSE(toUiSession(row).started);
}

TEST(CatalogueMapping, HumanizeTitleCasesEachWord) {
  // Each underscore becomes a space, so "_id" gets a leading one and "a__b_" keeps both inner
  // ones. Just the first letter of a word changes, which leaves "avatarUrl" in one piece. Title
  // case is not upper case: "ǆ" gives "ǅ" and "ß" gives "Ss".
  const std::pair<const char*, const char*> cases[] = {
      {"display_name", "Display Name"},
      {"created_at", "Created At"},
      {"avatarUrl", "AvatarUrl"},
      {"_id", " Id"},
      {"", ""},
      {"a__b_", "A  B "},
      {"1st_place", "1st Place"},
      {"ǆ_ß", "ǅ Ss"},
      {"éclair", "Éclair"},
  };
  for (const auto& [key, label] : cases) EXPECT_EQ(humanize(key), label) << key;
}

TEST(CatalogueMapping, DisplayValuesByKind) {
  // Numbers keep the spelling of the source, so 3.50 does not become 3.5. An object shows at most
  // four members that have a value: with b null, the list runs a, c, d, e and drops f.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"null", std::nullopt},
      {R"("text")", "text"},
      {R"("")", ""},
      {"3.50", "3.50"},
      {"1e2", "1e2"},
      {"true", "true"},
      {"[]", std::nullopt},
      {R"([1,"a",{"b":null},[]])", R"([1,"a",{"b":null},[]])"},
      {"{}", std::nullopt},
      {R"({"a":null,"b":[]})", std::nullopt},
      {R"({"first_name":"Ada","n":2})", "First Name: Ada \u00B7 N: 2"},
      {R"({"a":1,"b":null,"c":2,"d":3,"e":4,"f":5})", "A: 1 \u00B7 C: 2 \u00B7 D: 3 \u00B7 E: 4"},
      {R"({"outer":{"inner_key":"v"}})", "Outer: Inner Key: v"},
  };
  for (const auto& [json, text] : cases) EXPECT_EQ(displayValue(parseJson(json)), text) << json;
}

TEST(CatalogueMapping, ProfileFieldsSkipMembersWithoutAValue) {
  const JsonObject profile(parseJson(R"({"display_name":"Ada","bio":"","avatar":null,"tags":[],"meta":{},)"
                                     R"("credits":3.50})"));
  // The empty bio stays because an empty string is a value; null, an empty array and an empty
  // object are not.
  EXPECT_EQ(profileFields(profile),
            (std::vector<UiField>{
                {"Display Name", "Ada", std::nullopt}, {"Bio", "", std::nullopt}, {"Credits", "3.50", std::nullopt}}));
}

TEST(CatalogueMapping, TheReportIdentifier) {
  // The presence of tracking_id decides, not its value: a null one gives an empty identifier and
  // report_id is not consulted.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"tracking_id":"t-1","report_id":"r-1"})", "t-1"},
      {R"({"tracking_id":null,"report_id":"r-1"})", ""},
      {R"({"report_id":"r-1"})", "r-1"},
      {R"({"report_id":42})", "42"},
      {R"({"tracking_id":true})", "true"},
      {"{}", ""},
  };
  for (const auto& [json, id] : cases) EXPECT_EQ(reportIdentifier(JsonObject(parseJson(json))), id) << json;
  // An object or array cannot serve as an identifier and is refused, where a number or boolean is
  // turned into its text.
  EXPECT_THROW(reportIdentifier(JsonObject(parseJson(R"({"tracking_id":{"a":1}})"))), std::invalid_argument);
  EXPECT_THROW(reportIdentifier(JsonObject(parseJson(R"({"report_id":[1]})"))), std::invalid_argument);
}

}  // namespace
}  // namespace talvora::shared::ios
