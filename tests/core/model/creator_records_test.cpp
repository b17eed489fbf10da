// The creator studio's records: dashboard, stories, audience, compensation and worlds.
// Defaults and nulls, the rules of stories and worlds in their order, the computed card
// art, what is written back, and the generated members (text form, bitwise equality,
// hash).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/model/creator/audience.hpp"
#include "core/model/creator/compensation.hpp"
#include "core/model/creator/creator_dashboard.hpp"
#include "core/model/creator/creator_story.hpp"
#include "core/model/creator/creator_world.hpp"
#include "core/model/record_members.hpp"
#include "platform/json/json_codec.hpp"
#include "tests/core/model/record_table.hpp"

namespace talvora::core::model {
namespace {

namespace pj = platform::json;
using testing::decodeError;
using testing::withMember;

// Encodes, decodes and encodes again. Equality and hash must survive the trip, and the second text
// must match the first, which also fixes the key order. The text is printed on failure to show
// which value broke.
template <class T>
void expectRoundTrip(const T& value) {
  const std::string text = pj::encodeJson(value);
  const T back = pj::decodeJson<T>(text);
  EXPECT_EQ(back, value) << text;
  EXPECT_EQ(std::hash<T>{}(back), std::hash<T>{}(value)) << text;
  EXPECT_EQ(pj::encodeJson(back), text);
}

// Written without spaces and in the encoder's key order, because tests compare encoded output with
// it character by character. Its scope fits stories; giving it to a world is how the world's scope
// rule is triggered.
constexpr const char* kStoryPolicy =
    R"({"schema_version":1,"scope":"story","enabled":false,"allow_host":false,"allow_guest":false,)"
    R"("intensity":"low","canon_precedence":"host_story"})";
// The world counterpart, which differs in scope, enabled and intensity. Put into a story, it
// triggers the story's scope rule.
constexpr const char* kWorldPolicy =
    R"({"schema_version":1,"scope":"world","enabled":true,"allow_host":false,"allow_guest":false,)"
    R"("intensity":"balanced","canon_precedence":"host_story"})";

// Holds just the five keys a story cannot do without, with values that pass its rules. Tests
// change one member at a time through withMember, so a failure can be traced to that member.
std::string minimalStory() {
  return std::string(R"({"encounter_policy":)") + kStoryPolicy +
         R"(,"completeness":0,"blocking_errors":0,"warnings":0,"publish_ready":false})";
}

// The four keys a world requires, in the order the encoder writes them; one test expects the
// encoder to return exactly this text.
std::string minimalWorld() {
  return std::string(R"({"encounter_policy":)") + kWorldPolicy +
         R"(,"content_rating":{"tier":"teen","allowed_themes":[],"disallowed_themes":[]},"blocked_topics":[],)"
         R"("safety_profile":{"violence_level":0,"sexual_content_level":0,"language_level":0,)"
         R"("psychological_intensity":0}})";
}

TEST(CreatorDashboard, ReadsDefaultsNullsAndUnknownKeysAndWritesOnlyWhatDiffers) {
  EXPECT_EQ(pj::decodeJson<CreatorDashboardDto>("{}"), CreatorDashboardDto{});
  EXPECT_EQ(pj::decodeJson<CreatorDashboardDto>(R"({"earnings":null,"subscribers":null,"x":{"y":1}})"),
            CreatorDashboardDto{});
  // Nulls inside a nested object fall back to defaults member by member, so this_month keeps its
  // 12 while pending and the estimate flag are reset.
  const auto d = pj::decodeJson<CreatorDashboardDto>(
      R"({"stories":{"total":4,"extra":[1]},"earnings":{"this_month":12,"pending":null,"this_month_estimated":null}})");
  EXPECT_EQ(d.stories, (CreatorDashboardCountDto{4, 0, 0}));
  EXPECT_EQ(d.earnings.thisMonth, 12.0);
  EXPECT_EQ(pj::encodeJson(CreatorDashboardDto{}), "{}");
  EXPECT_EQ(pj::encodeJson(CreatorDashboardCountDto{3, 0, 0}), R"({"total":3})");
  // Minus zero equals 0.0 numerically but has a different sign bit. Because defaults are compared
  // by bits, it counts as changed and is written rather than dropped.
  CreatorDashboardDto negativeZero;
  negativeZero.earnings.pending = -0.0;
  EXPECT_EQ(pj::encodeJson(negativeZero), R"({"earnings":{"pending":-0.0}})");
  EXPECT_NE(negativeZero, CreatorDashboardDto{});
  expectRoundTrip(d);
  expectRoundTrip(negativeZero);
  // Covers a fraction, a number one above the 32-bit maximum, a number sent as text, an array or
  // number in place of an object, and 1 in place of true.
  for (const char* bad :
       {R"({"stories":{"total":1.5}})", R"({"stories":{"total":2147483648}})", R"({"stories":{"total":"4"}})",
        R"({"earnings":[]})", R"({"worlds":3})", R"({"earnings":{"this_month_estimated":1}})"}) {
    EXPECT_NE(decodeError<CreatorDashboardDto>(bad), "<decoded>") << bad;
  }
}

TEST(CreatorRecords, DoublesCompareAndHashByTheirBits) {
  CreatorDashboardEarningsDto a;
  CreatorDashboardEarningsDto b;
  // With the usual comparison NaN differs from itself, so a record holding one would not even
  // equal its own copy. Comparing bits makes the two equal and keeps the hash consistent with
  // that.
  a.thisMonth = std::numeric_limits<double>::quiet_NaN();
  b.thisMonth = a.thisMonth;
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<CreatorDashboardEarningsDto>{}(a), std::hash<CreatorDashboardEarningsDto>{}(b));
  // The reverse case: equal as numbers, different as bits, so the records differ.
  a.thisMonth = 0.0;
  b.thisMonth = -0.0;
  EXPECT_NE(a, b);
}

TEST(CreatorStory, MinimalStoryDecodesWithDefaults) {
  const auto story = pj::decodeJson<CreatorStoryDto>(minimalStory());
  CreatorStoryDto expected;
  // The policy has to be set by hand because a default-built story carries BALANCED intensity,
  // while the decoded text says low.
  expected.encounterPolicy =
      EncounterPolicyDto(1, EncounterPolicyScope::STORY, false, false, false, EncounterIntensity::LOW, "host_story");
  EXPECT_EQ(story, expected);
  EXPECT_EQ(story.cardArt(), std::nullopt);
  // The same null gives different results by type: a plain text becomes empty, an optional one
  // becomes no value.
  EXPECT_EQ(pj::decodeJson<CreatorStoryDto>(withMember(minimalStory(), "title", "null")).title, "");
  EXPECT_EQ(pj::decodeJson<CreatorStoryDto>(withMember(minimalStory(), "cover_url", "null")).coverUrl, std::nullopt);
  EXPECT_EQ(pj::decodeJson<CreatorStoryDto>(withMember(minimalStory(), "unknown", "[1,{}]")), story);
  // The required fields are written even when they hold defaults; empty texts and nulls are not.
  EXPECT_EQ(pj::encodeJson(story), std::string(R"({"encounter_policy":)") + kStoryPolicy +
                                       R"(,"completeness":0,"blocking_errors":0,"warnings":0,"publish_ready":false})");
}

TEST(CreatorStory, RulesApplyInTheirOrderAfterTheFieldsAreRead) {
  const std::string base = minimalStory();
  struct RuleCase {
    std::string json;
    std::string expected;
  };
  // Two cases break two rules at once to fix the order. With warnings and blocking_errors both at
  // -1, blocking_errors is reported; with a wrong scope and completeness 150, the scope is
  // reported. Completeness 100 is still allowed and 101 is not.
  const std::vector<RuleCase> cases = {
      {withMember(base, "completeness", "100"), "<decoded>"},
      {withMember(base, "completeness", "101"), "story completeness must be between 0 and 100"},
      {withMember(base, "completeness", "-1"), "story completeness must be between 0 and 100"},
      {withMember(base, "blocking_errors", "-1"), "story blocking_errors must not be negative"},
      {withMember(base, "warnings", "-1"), "story warnings must not be negative"},
      {withMember(withMember(base, "warnings", "-1"), "blocking_errors", "-1"),
       "story blocking_errors must not be negative"},
      {withMember(base, "encounter_policy", kWorldPolicy), "story encounter_policy.scope must be story"},
      {withMember(withMember(base, "encounter_policy", kWorldPolicy), "completeness", "150"),
       "story encounter_policy.scope must be story"},
      // The policy's own failure travels unchanged.
      {withMember(base, "encounter_policy", "[]"), "encounter_policy must be an object"},
      {withMember(base, "publish_ready", ""), "Missing required key 'publish_ready' at $"},
      {withMember(base, "publish_ready", "null"), "Expected a boolean but found null at $.publish_ready"},
      {"{}",
       "Missing required keys 'encounter_policy', 'completeness', 'blocking_errors', 'warnings', 'publish_ready' at $"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeError<CreatorStoryDto>(c.json), c.expected) << c.json;
  // A page fails as a whole; one without "stories" fails too.
  const std::string bad = withMember(base, "completeness", "120");
  // A valid story stands before the bad one, yet nothing of the page is returned. The rule's
  // message arrives without a path.
  EXPECT_EQ(decodeError<CreatorStoriesDto>(R"({"stories":[)" + base + "," + bad + "]}"),
            "story completeness must be between 0 and 100");
  EXPECT_EQ(decodeError<CreatorStoriesDto>("{}"), "Missing required key 'stories' at $");
  EXPECT_EQ(pj::decodeJson<CreatorStoriesDto>(R"({"stories":[]})"), CreatorStoriesDto{});
  // Setting a field does not run the rules, so a story built in code can hold -3 until check() is
  // called. The failure is then an invalid_argument.
  CreatorStoryDto built;
  built.warnings = -3;
  EXPECT_THROW(built.check(), std::invalid_argument);
}

TEST(CreatorStory, CardArtIsTheFirstNonBlankImageTrimmed) {
  CreatorStoryDto s;
  // The ideographic space U+3000 counts as white space, so this card image is blank and the cover
  // is taken instead. The cover loses its leading space and its trailing U+2028.
  s.cardImageUrl = " \t\u3000 ";
  s.coverUrl = " https://c/cover.jpg\u2028";
  s.sliderImageUrl = "https://c/slider.jpg";
  EXPECT_EQ(s.cardArt(), "https://c/cover.jpg");
  // The card image comes before the cover, which comes before the slider, so filling it changes
  // the answer although the cover is still set.
  s.cardImageUrl = "https://c/card.jpg";
  EXPECT_EQ(s.cardArt(), "https://c/card.jpg");
  // Clears the card and slider images, which would otherwise take part in the choice below.
  s = {};
  s.coverUrl = "\u0085x";  // U+0085 is not white space here
  EXPECT_EQ(s.cardArt(), "\u0085x");
  s.coverUrl = "  ";
  s.sliderImageUrl = "";
  EXPECT_EQ(s.cardArt(), std::nullopt);
  // Computed: not part of equality or of what is written.
  CreatorStoryDto other;
  EXPECT_EQ(pj::encodeJson(s).find("card_art"), std::string::npos);
  // Gives the second story the same stored image fields as the first; equality looks at those raw
  // values.
  other.coverUrl = "  ";
  other.sliderImageUrl = "";
  EXPECT_EQ(s, other);
}

TEST(Audience, TakesEveryCountAsSent) {
  EXPECT_EQ(pj::decodeJson<SubscriberStatsDto>("{}"), SubscriberStatsDto{});
  // Five active out of a total of one, and a negative churn, are accepted: no rule ties the counts
  // together or limits their sign.
  EXPECT_EQ(pj::decodeJson<SubscriberStatsDto>(R"({"total":1,"active":5,"churned":-2})"),
            (SubscriberStatsDto{1, 5, -2}));
  const auto list = pj::decodeJson<SubscribersDto>(
      R"({"total":7,"subscribers":[{"_id":"s1","user_id":null,"extra":true},{"user_id":"u2","status":"active"}]})");
  ASSERT_EQ(list.subscribers.size(), 2u);
  // The total is kept as sent and is not derived from the list, which holds two entries here.
  EXPECT_EQ(list.total, 7);
  EXPECT_EQ(list.subscribers[0], (SubscriberDto{"s1", "", "", "", ""}));
  EXPECT_EQ(pj::decodeJson<SubscribersDto>(R"({"subscribers":null})"), SubscribersDto{});
  // The id travels under the key _id, and the tier is left out of the text because it holds its
  // default.
  EXPECT_EQ(pj::encodeJson(SubscriberDto{"s1", "u1", "", "active", "2026-01-02"}),
            R"({"_id":"s1","user_id":"u1","status":"active","subscribed_at":"2026-01-02"})");
  EXPECT_NE(decodeError<SubscribersDto>(R"({"subscribers":{}})"), "<decoded>");
  EXPECT_NE(decodeError<SubscriberStatsDto>(R"({"total":{}})"), "<decoded>");
  expectRoundTrip(list);
}

TEST(Compensation, DefaultsNullsWidthsAndOrder) {
  const auto empty = pj::decodeJson<CompensationDto>("{}");
  EXPECT_EQ(empty, CompensationDto{});
  EXPECT_EQ(pj::encodeJson(empty), "{}");
  EXPECT_EQ(pj::decodeJson<CompensationDto>(
                R"({"current_period":null,"pending_statements":null,"revenue_pool":null,"next_payment_date":null})"),
            CompensationDto{});
  // 5000000000 does not fit in 32 bits, so the redeemed credits need a 64-bit member. The cost
  // statuses arrive as z, a, m and must stay in that order, not sorted.
  const auto c = pj::decodeJson<CompensationDto>(
      R"({"lifetime_paid_usd":12,"pending_statements":{"statement_count":3,"statements":null},)"
      R"("current_period":{"description":null,"share_percent":12.5},)"
      R"("revenue_pool":{"credits_redeemed_credits":5000000000,"cost_statuses":{"z":1,"a":2,"m":3},"more":1}})");
  EXPECT_EQ(c.lifetimePaidUsd, 12.0);
  EXPECT_EQ(c.pendingStatements.statementCount, 3);
  EXPECT_TRUE(c.pendingStatements.statements.empty());
  // Both are optional and are dereferenced below, so the test has to stop if either is missing.
  ASSERT_TRUE(c.currentPeriod && c.revenuePool);
  EXPECT_EQ(c.currentPeriod->description, "");
  EXPECT_EQ(c.revenuePool->creditsRedeemedCredits, 5000000000);
  using Entries = std::vector<std::pair<std::string, std::int32_t>>;
  EXPECT_EQ(c.revenuePool->costStatuses, (Entries{{"z", 1}, {"a", 2}, {"m", 3}}));
  EXPECT_EQ(pj::encodeJson(*c.revenuePool),
            R"({"credits_redeemed_credits":5000000000,"cost_statuses":{"z":1,"a":2,"m":3}})");
  expectRoundTrip(c);
  // A repeated key keeps its first place and its last value.
  EXPECT_EQ(pj::decodeJson<RevenuePoolDto>(R"({"cost_statuses":{"a":1,"b":2,"a":3}})").costStatuses,
            (Entries{{"a", 3}, {"b", 2}}));
  // These members stay 32-bit: the 5000000000 accepted for redeemed credits is refused for
  // credits_per_usd and plays. A next_statement_date given as a number is refused as well.
  for (const char* bad : {R"({"revenue_pool":{"credits_per_usd":5000000000}})",
                          R"({"current_period":{"plays":5000000000}})", R"({"current_period":{"plays":1.5}})",
                          R"({"revenue_pool":{"cost_statuses":[]}})", R"({"revenue_pool":{"cost_statuses":{"a":"1"}}})",
                          R"({"pending_statements":{"statements":{}}})", R"({"next_statement_date":3})"}) {
    EXPECT_NE(decodeError<CompensationDto>(bad), "<decoded>") << bad;
  }
  CompensationDto negativeZero;
  negativeZero.lifetimePaidUsd = -0.0;
  EXPECT_EQ(pj::encodeJson(negativeZero), R"({"lifetime_paid_usd":-0.0})");
}

TEST(CreatorWorld, MinimalWorldDecodesWithDefaultsAndWritesTheFourRequiredKeys) {
  const auto world = pj::decodeJson<CreatorWorldDto>(minimalWorld());
  // Title and status have defaults that are not empty. They are left out when written, so a reader
  // of the text depends on the same defaults.
  EXPECT_EQ(world.title, "Untitled World");
  EXPECT_EQ(world.status, "active");
  EXPECT_FALSE(world.chatEnabled);
  EXPECT_EQ(world.readerGuide, ReaderGuideDto{});
  EXPECT_EQ(world.contentRating.tier, CreatorWorldRatingTier::TEEN);
  EXPECT_EQ(pj::encodeJson(world), minimalWorld());
  // For these keys null must give the same world as leaving the key out, including the non-empty
  // defaults of title and status.
  for (const char* key : {"title", "chat_enabled", "facts", "reader_guide", "status", "_id"}) {
    EXPECT_EQ(pj::decodeJson<CreatorWorldDto>(withMember(minimalWorld(), key, "null")), world) << key;
  }
  auto chatty = world;
  chatty.chatEnabled = true;
  EXPECT_NE(pj::encodeJson(chatty).find(R"("chat_enabled":true)"), std::string::npos);
  // An empty object and one with just an unknown key both become a default fact, and neither is
  // dropped from the list.
  const auto withFact = pj::decodeJson<CreatorWorldDto>(withMember(minimalWorld(), "facts", R"([{},{"x":1}])"));
  EXPECT_EQ(withFact.facts, (std::vector<WorldFactDto>{{}, {}}));
}

TEST(CreatorWorld, NestedRulesFirstThenTheWorldsInOrder) {
  const std::string base = minimalWorld();
  const auto topics = [&](const char* list) { return withMember(base, "blocked_topics", list); };
  // Varies a single level and keeps the others at 0, so the range rule can fail through that one
  // alone.
  const auto levels = [&](int value) {
    return withMember(base, "safety_profile",
                      R"({"violence_level":0,"sexual_content_level":)" + std::to_string(value) +
                          R"(,"language_level":0,"psychological_intensity":0})");
  };
  // Themes are held to a looser rule than topics: "Mystery" may have a capital and may stand in
  // both lists, but outer blanks and blank entries are refused.
  const auto themes = [&](const char* allowed, const char* disallowed) {
    return withMember(
        base, "content_rating",
        std::string(R"({"tier":"adult","allowed_themes":)") + allowed + R"(,"disallowed_themes":)" + disallowed + "}");
  };
  const std::string sorted = "world blocked topics must be unique and sorted";
  const std::string normalized = "world blocked topics must be nonblank normalized strings";
  const std::string themeRule = "world rating themes must be nonblank trimmed strings";
  const std::string levelRule = "world safety levels must be integers from 0 through 5";
  struct RuleCase {
    std::string json;
    std::string expected;
  };
  // Sorting is checked before spelling. "b" before "A" is out of order and reports that, while "B"
  // before "a" is in order, since capitals have lower codes, and reports the capital. The order is
  // strict, so a repeated "a" also fails as unsorted. For the emoji, the code units D83D DE00 come
  // before E000, although the code point 1F600 is higher; a plain byte comparison of UTF-8 would
  // give the opposite order.
  const std::vector<RuleCase> cases = {
      {topics(R"(["dark magic","gore"])"), "<decoded>"},
      {topics(R"(["b","a"])"), sorted},
      {topics(R"(["a","a"])"), sorted},
      {topics(R"(["B","a"])"), normalized},  // capitals sort first
      {topics(R"(["b","A"])"), sorted},
      {topics(R"([" gore"])"), normalized},
      {topics(R"([""])"), normalized},
      {topics(R"(["Gore"])"), normalized},
      {topics(R"(["gore\u00a0"])"), normalized},
      {topics(R"(["stra\u00dfe"])"), "<decoded>"},  // ß is already lower case
      {topics(R"(["\u0130"])"), normalized},        // İ lower-cases to two code points
      // By UTF-16 code unit a surrogate (U+D83D) sorts before U+E000, unlike by code point.
      {topics(R"(["\ud83d\ude00","\ue000"])"), "<decoded>"},
      {topics(R"(["\ue000","\ud83d\ude00"])"), sorted},
      {levels(0), "<decoded>"},
      {levels(5), "<decoded>"},
      {levels(-1), levelRule},
      {levels(6), levelRule},
      {themes(R"(["Mystery"])", R"(["Mystery"])"), "<decoded>"},
      {themes(R"([" gore"])", "[]"), themeRule},
      {themes("[]", R"([""])"), themeRule},
      {themes("[]", R"(["\t"])"), themeRule},
      {withMember(base, "encounter_policy", kStoryPolicy), "world encounter_policy.scope must be world"},
      // A nested rule is enforced while the world is still being read.
      {withMember(withMember(base, "encounter_policy", kStoryPolicy), "safety_profile",
                  R"({"violence_level":9,"sexual_content_level":0,"language_level":0,"psychological_intensity":0})"),
       levelRule},
      {withMember(topics(R"(["b","a"])"), "content_rating",
                  R"({"tier":"teen","allowed_themes":[" x"],"disallowed_themes":[]})"),
       themeRule},
      {withMember(base, "content_rating", R"({"tier":"Teen","allowed_themes":[],"disallowed_themes":[]})"),
       "Unknown enumeration value at $.content_rating.tier"},
      {withMember(base, "content_rating", R"({"tier":null,"allowed_themes":[],"disallowed_themes":[]})"),
       "Expected a string but found null at $.content_rating.tier"},
      {withMember(base, "content_rating", R"({"allowed_themes":[],"disallowed_themes":[]})"),
       "Missing required key 'tier' at $.content_rating"},
      {withMember(base, "safety_profile", ""), "Missing required key 'safety_profile' at $"},
      {withMember(base, "blocked_topics", "null"), "Expected an array but found null at $.blocked_topics"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeError<CreatorWorldDto>(c.json), c.expected) << c.json;
  // The first world is valid; the unsorted topics of the second reject the whole list.
  EXPECT_EQ(decodeError<CreatorWorldsDto>(R"({"worlds":[)" + base + "," + topics(R"(["b","a"])") + "]}"), sorted);
  EXPECT_EQ(decodeError<CreatorWorldsDto>(R"({"worlds":null})"), "Expected an array but found null at $.worlds");
}

TEST(CreatorRecords, RecordsWithEveryFieldSetRoundTrip) {
  // Differs from kStoryPolicy in enabled, allow_host and intensity, so the nested policy is also
  // tested with other values.
  const std::string policy =
      R"({"schema_version":1,"scope":"story","enabled":true,"allow_host":true,"allow_guest":false,)"
      R"("intensity":"high","canon_precedence":"host_story"})";
  // Keys stand in the encoder's order and optional members hold values other than their defaults,
  // so encoding must reproduce this text exactly. The cover keeps its outer blanks and the card
  // image its single space: trimming belongs to cardArt and must not alter what is stored.
  const std::string story =
      R"({"encounter_policy":)" + policy +
      R"(,"story_id":"s1","_id":"o1","title":"The Keep","tagline":"A light","status":"in_review",)"
      R"("cover_url":"  https://c/cover.jpg ","card_image_url":" ","slider_image_url":"https://c/s.jpg",)"
      R"("completeness":92,"blocking_errors":1,"warnings":3,"publish_ready":true,"current_version":3,"latest_version":2})";
  const auto page = pj::decodeJson<CreatorStoriesDto>(R"({"stories":[)" + story + "," + minimalStory() + "]}");
  EXPECT_EQ(pj::encodeJson(page.stories[0]), story);
  expectRoundTrip(page);
  // The reader guide uses schema version 2 and the status is draft because their defaults, 1 and
  // active, would be left out and the text would no longer match.
  const std::string world =
      std::string(R"({"encounter_policy":)") + kWorldPolicy +
      R"(,"content_rating":{"tier":"adult","allowed_themes":["War","loss"],"disallowed_themes":["war crimes"]},)"
      R"("blocked_topics":["dark magic","gore"],"safety_profile":{"violence_level":4,"sexual_content_level":1,)"
      R"("language_level":5,"psychological_intensity":2},"_id":"o","world_id":"w","title":"Ember","description":"d",)"
      R"("facts":[{"type":"history","fact":"It burned."}],"asset_ids":["a1","a2"],)"
      R"("reader_guide":{"schema_version":2,"items":[{"category":"how_to_play","title":"T","body":"B"}]},)"
      R"("status":"draft","chat_enabled":true})";
  const auto worlds = pj::decodeJson<CreatorWorldsDto>(R"({"worlds":[)" + world + "," + minimalWorld() + "]}");
  EXPECT_EQ(pj::encodeJson(worlds.worlds[0]), world);
  expectRoundTrip(worlds);
  // Compares the encoder's output with itself after another trip, not with this literal, so a
  // number such as 1e-5 may be spelled differently. The lifetime total of -0.0 must keep its sign.
  expectRoundTrip(pj::decodeJson<CreatorDashboardDto>(
      R"({"stories":{"total":8,"published":2,"drafts":2},"worlds":{"total":3,"published":2,"drafts":1},)"
      R"("subscribers":{"total":1000},"earnings":{"this_month":412.37,"total_lifetime":-0.0,)"
      R"("this_month_estimated":true,"pending":1e-5}})"));
  // Reaches for the limits of the types: -5000000000 needs 64 bits, 1e300 needs a double, and a
  // cost status may be negative.
  expectRoundTrip(pj::decodeJson<CompensationDto>(
      R"({"current_period":{"start":"2026-12-01","plays":1290,"eligible_plays":1184,"total_platform_plays":9,)"
      R"("eligible_total_platform_plays":8,"share_percent":12.5,"share_of_plays_percent":1.3124,"description":"x"},)"
      R"("pending_statements":{"plays":6025,"statement_count":3,"statements":[{"statement_id":"s",)"
      R"("period_start":"2026-09-01","period_end":"2026-09-30","plays":10,"share_percent":1.25,"status":"pending"}]},)"
      R"("lifetime_paid_usd":4818.13,"estimated_earnings_usd":412.37,"revenue_pool":{"subscription_usd":1.5,)"
      R"("credits_redeemed_credits":-5000000000,"credits_redeemed_usd":2.5,"gross_revenue_pool_usd":3.5,)"
      R"("operating_costs_usd":4.5,"contra_revenue_usd":5.5,"deduction_carry_in_usd":6.5,)"
      R"("deduction_carry_out_usd":7.5,"total_deductions_usd":8.5,"cost_statuses":{"storage":2,"inference":-1},)"
      R"("accounting_close_ready":true,"total_revenue_pool_usd":9.5,"credits_per_usd":100,)"
      R"("house_cut_percent":30.0,"creator_pool_usd":1e300},"next_statement_date":"","next_payment_date":"2027-01-15"})"));
  expectRoundTrip(pj::decodeJson<SubscriberStatsDto>(R"({"total":1000,"active":880,"churned":-1})"));
}

TEST(CreatorRecords, TextFormsNameEveryFieldInOrder) {
  CreatorStoryDto story;
  story.storyId = "s1";
  story.coverUrl = "https://c/x.jpg";
  story.currentVersion = 2;
  // The text form uses member names rather than JSON keys, prints null for an optional without a
  // value, and lists members that hold their defaults, unlike the encoder.
  EXPECT_EQ(textForm(story),
            "CreatorStoryDto(encounterPolicy=EncounterPolicyDto(schemaVersion=1, scope=STORY, enabled=false, "
            "allowHost=false, allowGuest=false, intensity=BALANCED, canonPrecedence=host_story), storyId=s1, id=, "
            "title=, tagline=, status=, coverUrl=https://c/x.jpg, cardImageUrl=null, sliderImageUrl=null, "
            "completeness=0, blockingErrors=0, warnings=0, publishReady=false, currentVersion=2, latestVersion=null)");
  EXPECT_EQ(textForm(CreatorStoriesDto{{}}), "CreatorStoriesDto(stories=[])");
  // Shows the number format: 12.0 keeps its decimal, while 1e-4 and 1.5e7 are printed as 1.0E-4
  // and 1.5E7.
  CreatorDashboardEarningsDto earnings{12.0, 1e-4, true, 1.5e7};
  EXPECT_EQ(textForm(earnings),
            "CreatorDashboardEarningsDto(thisMonth=12.0, totalLifetime=1.0E-4, thisMonthEstimated=true, "
            "pending=1.5E7)");
  RevenuePoolDto pool;
  // Stored out of alphabetical order on purpose: the text must show b before a, just as the list
  // holds them.
  pool.costStatuses = {{"b", 1}, {"a", 2}};
  EXPECT_NE(textForm(pool).find("costStatuses={b=1, a=2}"), std::string::npos);
  CreatorWorldDto world;
  world.blockedTopics = {"gore", "war"};
  // Enumerations print the enumerator's name, here MATURE, and not the lower-case word used in
  // JSON.
  world.contentRating.tier = CreatorWorldRatingTier::MATURE;
  const std::string text = textForm(world);
  EXPECT_NE(text.find("contentRating=CreatorWorldContentRatingDto(tier=MATURE, allowedThemes=[], disallowedThemes=[])"),
            std::string::npos);
  EXPECT_NE(text.find("blockedTopics=[gore, war]"), std::string::npos);
  EXPECT_NE(text.find("readerGuide=ReaderGuideDto(schemaVersion=1, items=[])"), std::string::npos);
  // Matching the end of the text fixes chatEnabled as the last member, with status just before it.
  EXPECT_TRUE(text.ends_with("status=active, chatEnabled=false)"));
  EXPECT_EQ(textForm(SubscriberDto{"s", "u", "", "", ""}),
            "SubscriberDto(id=s, userId=u, tierId=, status=, subscribedAt=)");
  // Checks the beginning alone, which is enough to show an absent period as null beside pending
  // statements that exist with zero counts.
  EXPECT_TRUE(
      textForm(CompensationDto{})
          .starts_with(
              "CompensationDto(currentPeriod=null, pendingStatements=PendingStatementsDto(plays=0, statementCount=0, "
              "statements=[]), lifetimePaidUsd=0.0,"));
}

}  // namespace
}  // namespace talvora::core::model
