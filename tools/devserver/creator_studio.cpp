/*
 * Builds one creator's sample data as Boost.JSON values, all of it in the CreatorStudio
 * constructor. A story's index and a subscriber's number pick the variants, with no clock or
 * random source involved, so two instances hold equal data. Some summary figures are counted while
 * the lists are filled, so the lists have to be built before the summaries that quote them.
 * storyServedFrom then puts an origin into the image paths of a copy of a story, because the
 * constructor knows no address.
 */
#include "tools/devserver/creator_studio.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

namespace talvora::tools::devserver {

namespace json = boost::json;

namespace {

json::object storyPolicy(bool enabled, bool host, bool guest, const char* intensity) {
  return {{"schema_version", 1},
          {"scope", "story"},
          {"enabled", enabled},
          {"allow_host", host},
          {"allow_guest", guest},
          {"intensity", intensity},
          {"canon_precedence", "host_story"}};
}

// Both allow flags stay false whatever `enabled` says; the argument changes that one field alone.
json::object worldPolicy(bool enabled) {
  return {{"schema_version", 1},
          {"scope", "world"},
          {"enabled", enabled},
          {"allow_host", false},
          {"allow_guest", false},
          {"intensity", "balanced"},
          {"canon_precedence", "host_story"}};
}

// One row of the story table. An empty title, tagline or status is passed on as an empty string,
// while a version of 0 becomes null in story().
struct StorySeed {
  const char* id;
  const char* title;
  const char* tagline;
  const char* status;
  std::int32_t completeness;
  std::int32_t blockingErrors;
  std::int32_t warnings;
  std::int32_t currentVersion;  // 0: none yet
  std::int32_t latestVersion;   // 0: never published
};

// The index, not the seed, decides the policy and the images, so moving a row in the table changes
// both. Index 2 gives an enabled policy with the host allowed, the guest not, intensity "high" and
// a slider image; index 3 gives a disabled policy and no image at all.
json::object story(const StorySeed& s, std::size_t index) {
  const std::string id = s.id;
  json::object o;
  o["encounter_policy"] = storyPolicy(index % 2 == 0, index % 3 != 0, index % 4 == 0, index % 3 == 2 ? "high" : "low");
  o["story_id"] = id;
  o["_id"] = "obj-" + id;
  o["title"] = s.title;
  o["tagline"] = s.tagline;
  o["status"] = s.status;
  // The card image, the cover, the slider image, or none, by turns; paths of this server
  // until served (storyServedFrom).
  const std::string art = "/media/covers/creator-" + id;
  // The blanks around this path are deliberate data and survive serving. A missing image also
  // comes in two forms: null for the cover and the slider, a string of three blanks for the card,
  // so a reader has to treat both as absent.
  o["cover_url"] = index % 4 == 1 ? json::value("  " + art + "-cover.png ") : json::value(nullptr);
  o["card_image_url"] = index % 4 == 0 ? json::value(art + "-card.png") : json::value("   ");
  o["slider_image_url"] = index % 4 == 2 ? json::value(art + "-slider.png") : json::value(nullptr);
  o["completeness"] = s.completeness;
  o["blocking_errors"] = s.blockingErrors;
  o["warnings"] = s.warnings;
  // Both conditions count: the seed with completeness 92 and no blocking errors is not ready. The
  // status plays no part, so an archived story at 100 without errors still says true.
  o["publish_ready"] = s.blockingErrors == 0 && s.completeness == 100;
  o["current_version"] = s.currentVersion > 0 ? json::value(s.currentVersion) : json::value(nullptr);
  o["latest_version"] = s.latestVersion > 0 ? json::value(s.latestVersion) : json::value(nullptr);
  return o;
}

json::array strings(std::initializer_list<const char*> items) {
  json::array out;
  for (const char* s : items) out.emplace_back(s);
  return out;
}

json::object fact(const char* type, const char* text) { return {{"type", type}, {"fact", text}}; }

}  // namespace

// Takes the story by value, so the caller's stored object keeps its bare paths and can be served
// again from another origin. Pass a story with bare paths: a second pass over the result would
// find "/media/" again and insert the origin twice.
json::object storyServedFrom(json::object story, const std::string& origin) {
  for (const char* key : {"cover_url", "card_image_url", "slider_image_url"}) {
    json::value* v = story.if_contains(key);
    // Null images are left as null; the blank card string gets past this check but holds no
    // "/media/" and is skipped below.
    if (!v || !v->is_string()) continue;
    std::string text(v->as_string());
    const auto path = text.find("/media/");
    if (path == std::string::npos) continue;
    text.insert(path, origin);
    *v = text;
  }
  return story;
}

CreatorStudio::CreatorStudio() {
  // The order matters, since story() derives the policy and images from the position. Between them
  // the rows cover drafts, review states, unpublished stories and one row with hardly anything
  // filled in.
  const std::vector<StorySeed> seeds = {
      {"lantern-keep", "The Lantern Keep", "A lighthouse that remembers every ship.", "published", 100, 0, 0, 4, 4},
      {"salt-and-ash", "Salt and Ash", "Two cities, one harbour, no truce.", "draft", 35, 2, 5, 1, 0},
      {"glass-orchard-ii", "Glass Orchard II", "The orchard grows back wrong.", "in_review", 92, 0, 1, 3, 2},
      {"night-ferry", "Night Ferry", "The last crossing never arrives.", "archived", 100, 0, 0, 6, 6},
      {"copper-saints", "Copper Saints", "", "needs_changes", 71, 1, 3, 2, 1},
      {"unnamed-draft", "", "", "", 5, 0, 0, 0, 0},
      {"quiet-valley", "Quiet Valley", "Every echo answers back.", "published", 100, 0, 2, 2, 2},
      {"moth-parliament", "The Moth Parliament", "Votes are cast by lamplight.", "paused", 58, 0, 0, 1, 0},
  };
  std::int32_t published = 0;
  std::int32_t drafts = 0;
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    stories.emplace_back(story(seeds[i], i));
    // Copied into a std::string so that == compares the text and not the pointers.
    const std::string status = seeds[i].status;
    published += status == "published" ? 1 : 0;
    // A story without a status counts as a draft, so these eight rows give 2 published and 2
    // drafts; the other four are in neither count.
    drafts += status == "draft" || status.empty() ? 1 : 0;
  }

  // The fullest of the three worlds: it alone has asset ids, a reader guide and the chat flag. The
  // next two leave fields out, so a reader must cope with missing keys as well as empty values.
  json::object harbour;
  harbour["encounter_policy"] = worldPolicy(true);
  harbour["content_rating"] = {{"tier", "teen"},
                               {"allowed_themes", strings({"Mystery", "found family", "sea lore"})},
                               {"disallowed_themes", strings({"graphic gore"})}};
  harbour["blocked_topics"] = strings({"dark magic", "gore", "self-harm"});
  harbour["safety_profile"] = {
      {"violence_level", 2}, {"sexual_content_level", 0}, {"language_level", 1}, {"psychological_intensity", 3}};
  harbour["_id"] = "obj-world-harbour";
  harbour["world_id"] = "world-harbour";
  harbour["title"] = "The Drowned Harbour";
  harbour["description"] = "A port city built on the roofs of the one below.";
  harbour["facts"] = json::array{fact("geography", "The lower city floods at every spring tide."),
                                 fact("society", "Lamplighters are the only guild without a vote."),
                                 fact("history", "The harbour sank in a single night, a century ago.")};
  harbour["asset_ids"] = strings({"asset-harbour-map", "asset-harbour-skyline"});
  harbour["reader_guide"] = {
      {"schema_version", 1},
      {"items",
       json::array{{{"category", "how_to_play"}, {"title", "Tides"}, {"body", "Watch the tide tables."}},
                   {{"category", "society_customs"}, {"title", "Guilds"}, {"body", "Guilds keep the lamps."}}}}};
  harbour["status"] = "active";
  harbour["chat_enabled"] = true;
  worlds.emplace_back(std::move(harbour));

  json::object orchard;
  orchard["encounter_policy"] = worldPolicy(false);
  orchard["content_rating"] = {
      {"tier", "everyone"}, {"allowed_themes", strings({"wonder"})}, {"disallowed_themes", json::array{}}};
  orchard["blocked_topics"] = json::array{};
  orchard["safety_profile"] = {
      {"violence_level", 0}, {"sexual_content_level", 0}, {"language_level", 0}, {"psychological_intensity", 1}};
  // No world id: the app shows it under its object id.
  orchard["_id"] = "obj-world-orchard";
  orchard["title"] = "Glass Orchard";
  orchard["facts"] = json::array{fact("flora", "The trees chime when the wind turns north.")};
  worlds.emplace_back(std::move(orchard));

  // The counterpart of the world before it: this one has a world id but no "_id", and its list of
  // facts is present but empty.
  json::object frontier;
  frontier["encounter_policy"] = worldPolicy(true);
  frontier["content_rating"] = {
      {"tier", "mature"}, {"allowed_themes", strings({"war", "loss"})}, {"disallowed_themes", strings({"war crimes"})}};
  frontier["blocked_topics"] = strings({"torture"});
  frontier["safety_profile"] = {
      {"violence_level", 4}, {"sexual_content_level", 1}, {"language_level", 3}, {"psychological_intensity", 4}};
  frontier["world_id"] = "world-ember-frontier";
  frontier["title"] = "Ember Frontier";
  frontier["description"] = "Where the fire line meets the last farms.";
  frontier["facts"] = json::array{};
  frontier["status"] = "draft";
  worlds.emplace_back(std::move(frontier));

  const char* const tiers[] = {"tier-reader", "tier-patron", "tier-founder"};
  std::int32_t active = 0;
  std::int32_t churned = 0;
  // The status, tier, date and missing ids each follow from n by a remainder, so a subscriber can
  // be predicted from the number alone. Changing the upper bound also means changing the literal
  // totals of 1000 further down.
  for (std::int32_t n = 1; n <= 1000; ++n) {
    char number[8];
    std::snprintf(number, sizeof number, "%04d", n);
    // Churned is tested first, so 370 and 740, multiples of both 10 and 37, are churned and not
    // paused. That leaves 100 churned, 25 paused and 875 active.
    const char* status = n % 10 == 0 ? "churned" : (n % 37 == 0 ? "paused" : "active");
    active += std::string(status) == "active" ? 1 : 0;
    churned += std::string(status) == "churned" ? 1 : 0;
    char since[32];
    // The day stays within 1 to 28, so it exists in every month. For n = 1000 the month is 1 + 4,
    // the day 1 + 20 and the minute 40: "2026-05-21T09:40:00Z".
    std::snprintf(since, sizeof since, "2026-%02d-%02dT09:%02d:00Z", 1 + n % 12, 1 + n % 28, n % 60);
    json::object s;
    s["_id"] = std::string("sub-") + number;
    // Every 50th subscriber has no user id: the app shows the subscription id then.
    s["user_id"] = n % 50 == 0 ? std::string() : std::string("user-") + number;
    // Every seventh subscriber has an empty tier id; the others take a tier by n % 3, so n = 1
    // gets "tier-patron".
    s["tier_id"] = n % 7 == 0 ? "" : tiers[n % 3];
    s["status"] = status;
    s["subscribed_at"] = since;
    subscribers.emplace_back(std::move(s));
  }
  // Active and churned do not add up to the total, because the 25 paused subscribers are in
  // neither.
  subscriberStats = {{"total", 1000}, {"active", active}, {"churned", churned}};

  // The story counts and the world total come from the lists above, but the worlds' published and
  // draft figures are literals and must be kept in step by hand when a world is added.
  dashboard = {
      {"stories", {{"total", static_cast<std::int64_t>(seeds.size())}, {"published", published}, {"drafts", drafts}}},
      {"worlds", {{"total", static_cast<std::int64_t>(worlds.size())}, {"published", 2}, {"drafts", 1}}},
      {"subscribers", {{"total", 1000}}},
      {"earnings",
       {{"this_month", 412.37}, {"total_lifetime", 5230.5}, {"this_month_estimated", true}, {"pending", 128.0}}}};

  json::array statements;
  const char* const periods[][2] = {
      {"2026-09-01", "2026-09-30"}, {"2026-10-01", "2026-10-31"}, {"2026-11-01", "2026-11-30"}};
  const std::int32_t plays[] = {1840, 2210, 1975};
  const double shares[] = {1.25, 1.4, 1.3125};
  for (int i = 0; i < 3; ++i) {
    // 9 + i is the month of the period, without padding, so the first id is "stmt-2026-9". Only
    // that first statement awaits payment.
    statements.emplace_back(json::object{{"statement_id", "stmt-2026-" + std::to_string(9 + i)},
                                         {"period_start", periods[i][0]},
                                         {"period_end", periods[i][1]},
                                         {"plays", plays[i]},
                                         {"share_percent", shares[i]},
                                         {"status", i == 0 ? "awaiting_payment" : "pending"}});
  }
  // The figures agree with each other, so change them together. The pending plays are 1840 + 2210
  // + 1975 = 6025; gross 34600.25 less deductions 6630.4 leaves 27969.85, and 70 percent of that
  // is about 19578.9. Lifetime paid 4818.13 plus the estimate 412.37 gives the dashboard's 5230.5.
  // The redeemed credits exceed 32 bits and need a 64-bit reader.
  compensation = {
      {"current_period",
       {{"start", "2026-12-01"},
        {"plays", 1290},
        {"eligible_plays", 1184},
        {"total_platform_plays", 96400},
        {"eligible_total_platform_plays", 90215},
        {"share_percent", 12.5},
        {"share_of_plays_percent", 1.3124},
        {"description", "December so far, estimated from eligible plays."}}},
      {"pending_statements", {{"plays", 6025}, {"statement_count", 3}, {"statements", std::move(statements)}}},
      {"lifetime_paid_usd", 4818.13},
      {"estimated_earnings_usd", 412.37},
      {"revenue_pool",
       {{"subscription_usd", 30500.0},
        {"credits_redeemed_credits", 5000000000LL},
        {"credits_redeemed_usd", 4100.25},
        {"gross_revenue_pool_usd", 34600.25},
        {"operating_costs_usd", 6200.0},
        {"contra_revenue_usd", 310.4},
        {"deduction_carry_in_usd", 0.0},
        {"deduction_carry_out_usd", 120.0},
        {"total_deductions_usd", 6630.4},
        {"cost_statuses", {{"storage", 2}, {"inference", 1}, {"bandwidth", 0}}},
        {"accounting_close_ready", false},
        {"total_revenue_pool_usd", 27969.85},
        {"credits_per_usd", 100},
        {"house_cut_percent", 30.0},
        {"creator_pool_usd", 19578.9}}},
      {"next_statement_date", "2027-01-05"},
      {"next_payment_date", "2027-01-15"}};
}

}  // namespace talvora::tools::devserver
