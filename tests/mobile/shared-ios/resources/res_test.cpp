/*
 * Checks the string, font and image resources against the bundle on disk. The accessors of Res
 * hand out descriptors, each listing the files that hold a resource per language or pixel density;
 * the ui functions choose one entry and read it. Strings are read twice, once through the
 * descriptor and once by searching the table for the key, so a descriptor that points at the wrong
 * place shows up. The fixture has to set the resource root before anything is read.
 */
#include "mobile/shared-ios/resources/res.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "platform/ui/resources/resources.hpp"
#include "platform/ui/resources/table/string_table.hpp"

namespace talvora::shared::ios::resources {
namespace {

namespace tui = ::talvora::ui;

// The keys and languages the app ships, as its interface names them.
const std::vector<std::string> kKeys = {"action_back",
                                        "action_create_account",
                                        "action_creating_account",
                                        "action_opening",
                                        "action_refresh",
                                        "action_register",
                                        "action_retry",
                                        "action_search",
                                        "action_send",
                                        "action_sending",
                                        "action_sign_in",
                                        "action_sign_out",
                                        "action_signing_in",
                                        "action_start_or_continue",
                                        "app_name",
                                        "app_name_creator",
                                        "auth_back_to_login",
                                        "auth_close",
                                        "auth_confirm_password",
                                        "auth_creator_tagline",
                                        "auth_display_name",
                                        "auth_display_name_placeholder",
                                        "auth_error_password_mismatch",
                                        "auth_error_password_too_short",
                                        "auth_forgot_password",
                                        "auth_legal_notice",
                                        "auth_privacy",
                                        "auth_reader_tagline",
                                        "auth_recover_failed",
                                        "auth_recover_new_password",
                                        "auth_recover_send",
                                        "auth_recover_sent",
                                        "auth_recover_set",
                                        "auth_recover_success",
                                        "auth_recover_title",
                                        "auth_recover_token",
                                        "auth_register_subtitle",
                                        "auth_register_title",
                                        "auth_show_password",
                                        "auth_switch_to_login",
                                        "auth_switch_to_register",
                                        "auth_terms",
                                        "auth_welcome_back",
                                        "bug_report_description",
                                        "bug_report_expected",
                                        "bug_report_failed",
                                        "bug_report_privacy",
                                        "bug_report_received",
                                        "bug_report_screenshot_attached",
                                        "bug_report_screenshot_change",
                                        "bug_report_screenshot_choose",
                                        "bug_report_screenshot_failed",
                                        "bug_report_screenshot_remove",
                                        "bug_report_steps",
                                        "bug_report_submit",
                                        "bug_report_summary",
                                        "bug_report_title",
                                        "bug_report_type_bug",
                                        "bug_report_type_improvement",
                                        "creator_audience_active",
                                        "creator_audience_churned",
                                        "creator_audience_empty",
                                        "creator_audience_title",
                                        "creator_audience_total",
                                        "creator_dashboard_earnings",
                                        "creator_dashboard_progress",
                                        "creator_dashboard_projects",
                                        "creator_dashboard_resume",
                                        "creator_dashboard_studio",
                                        "creator_dashboard_subscribers",
                                        "creator_dashboard_title",
                                        "creator_dashboard_worlds",
                                        "creator_earnings_eligible_plays",
                                        "creator_earnings_estimated",
                                        "creator_earnings_lifetime",
                                        "creator_earnings_next_payment",
                                        "creator_earnings_next_statement",
                                        "creator_earnings_share",
                                        "creator_earnings_statements",
                                        "creator_earnings_title",
                                        "creator_field_label",
                                        "creator_section_earnings",
                                        "creator_section_stories",
                                        "creator_section_subscribers",
                                        "creator_section_worlds",
                                        "creator_share_percent",
                                        "creator_stories_empty",
                                        "creator_stories_title",
                                        "creator_story_version_current",
                                        "creator_story_version_published",
                                        "creator_world_facts",
                                        "creator_worlds_empty",
                                        "creator_worlds_title",
                                        "discover_recommended_title",
                                        "discover_results_title",
                                        "discover_search_label",
                                        "env_live",
                                        "env_staging",
                                        "login_email",
                                        "login_password",
                                        "login_prompt",
                                        "login_restoring",
                                        "nav_audience",
                                        "nav_dashboard",
                                        "nav_discover",
                                        "nav_earnings",
                                        "nav_library",
                                        "nav_profile",
                                        "nav_sessions",
                                        "nav_stories",
                                        "nav_worlds",
                                        "player_automatic",
                                        "player_choice_only",
                                        "player_choices_title",
                                        "player_input_label",
                                        "player_manual",
                                        "player_next",
                                        "player_opening_not_ready",
                                        "player_pause",
                                        "player_play",
                                        "player_previous",
                                        "player_skip_scene",
                                        "player_speaker_story",
                                        "player_speaker_you",
                                        "player_speed",
                                        "player_story_being_written",
                                        "player_transcript",
                                        "session_audio_controls",
                                        "session_audio_pause",
                                        "session_audio_replay",
                                        "session_audio_resume",
                                        "session_audio_voice",
                                        "session_audio_voice_volume",
                                        "session_in_progress",
                                        "sessions_empty",
                                        "sessions_title",
                                        "status_abandoned",
                                        "status_active",
                                        "status_archived",
                                        "status_completed",
                                        "status_draft",
                                        "status_ended",
                                        "status_in_review",
                                        "status_paused",
                                        "status_published",
                                        "stories_empty",
                                        "story_byline",
                                        "story_default_synopsis",
                                        "story_plays",
                                        "story_rating",
                                        "value_untitled_story",
                                        "error_generic",
                                        "fields_empty",
                                        "header_subtitle",
                                        "library_title",
                                        "profile_title"};

// These 21 languages and the untagged English default make up the 22 tables expected below. The
// list is compared in order, unlike the keys, which are compared as a set.
const std::vector<std::string> kLanguages = {"ar",  "bn", "de", "es", "fr", "hi", "id", "it", "ja", "mr", "nl",
                                             "pcm", "pl", "pt", "ro", "sr", "tr", "uk", "ur", "vi", "zh"};

// Keys whose texts take arguments, and how many.
const std::map<std::string, std::vector<int>> kArguments = {
    {"header_subtitle", {1}},
    {"story_byline", {1}},
    {"story_plays", {1}},
    {"story_rating", {1}},
    {"player_speed", {1}},
    {"bug_report_received", {1}},
    {"creator_dashboard_progress", {1}},
    {"creator_share_percent", {1}},
    {"creator_story_version_current", {1}},
    {"creator_story_version_published", {1}},
    {"creator_world_facts", {1}},
    {"creator_field_label", {1, 2}},
};

// Points the resource functions at the bundle for the length of one test and offers a second way
// to read a string, independent of the descriptors' offsets.
class Res_ : public ::testing::Test {
 protected:
  // The reading functions take no directory of their own, so the root must be in place before a
  // test body calls them.
  void SetUp() override { tui::setResourceRoot(bundleDirectory()); }
  // Clears the root again so that no test depends on what an earlier one left behind.
  void TearDown() override { tui::setResourceRoot({}); }

  // The text of a key as its table file holds it, found by key rather than by offset.
  static std::string fromTable(const tui::ResourceItem& item, const std::string& key) {
    // Item paths are relative to the bundle. Binary mode keeps the bytes as they are stored, which
    // the table parser needs.
    std::ifstream in(bundleDirectory() / item.path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), {});
    for (const auto& record : tui::resources::parseStringTable(file))
      if (record.key == key) return record.text;
    // Records the failure and carries on: the fatal form returns without a value and cannot be
    // used in a function that returns a string. The caller then compares against an empty text.
    ADD_FAILURE() << key << " is not in " << item.path;
    return {};
  }
};

TEST_F(Res_, EveryKeyAndLanguageAndNothingElse) {
  std::vector<std::string> keys;
  for (const tui::StringResource* r : Res::string::all()) keys.push_back(r->key);
  // Sets ignore the order, so the generated list may be sorted differently from the one above.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), std::set<std::string>(kKeys.begin(), kKeys.end()));
  // A key that came twice would vanish in the set, so the plain count is compared as well.
  EXPECT_EQ(keys.size(), kKeys.size());
  std::vector<std::string> languages;
  for (auto code : Res::languages()) languages.emplace_back(code);
  EXPECT_EQ(languages, kLanguages);
}

TEST_F(Res_, EveryKeyReadsInAll22TablesWithTheDefaultsPlaceholders) {
  for (const tui::StringResource* r : Res::string::all()) {
    // One untagged default and 21 languages. The test stops here on a mismatch, because the checks
    // below rely on the entries being there.
    ASSERT_EQ(r->items.size(), 22u) << r->key;
    std::set<std::string> seen;
    // The default has no language and is counted under the empty string. With 22 entries and 22
    // distinct tags, no language can come twice.
    for (const tui::ResourceItem& item : r->items) seen.insert(item.language.value_or(""));
    EXPECT_EQ(seen.size(), 22u) << r->key;

    // There is no table tagged "en", so "en_US" leads to the default entry. Its text sets the
    // placeholders that the translations have to match.
    const std::string english = fromTable(*tui::chooseItem(*r, "en_US"), r->key);
    const auto argumentsIt = kArguments.find(r->key);
    // The map holds the argument numbers themselves, such as 1 and 2 for creator_field_label. A
    // key that is not in it must have no placeholder, so a new text with arguments needs an entry
    // there.
    const std::vector<int> expected = argumentsIt == kArguments.end() ? std::vector<int>{} : argumentsIt->second;
    EXPECT_EQ(tui::resources::placeholdersOf(english), expected) << r->key;

    for (const tui::ResourceItem& item : r->items) {
      // The default entry is asked for as "en", since it has no tag of its own.
      const std::string tag = item.language.value_or("en");
      const tui::ResourceItem* chosen = tui::chooseItem(*r, tag);
      // Compares addresses, not contents: the choice must be this very entry. Otherwise the texts
      // below would come from two different tables and their comparison would say nothing about
      // the offset.
      ASSERT_EQ(chosen, &item) << r->key << " " << tag;
      // Read at the generated offset: the same text as the table holds under the key.
      const std::string raw = tui::getString(*r, tag, {"%1$s", "%2$s"});
      // Each placeholder is given its own spelling as the argument, so "%1$s" is replaced by
      // "%1$s" and stays visible in the result. The text from the table goes through the same
      // formatting, so whatever else formatting changes happens on both sides.
      EXPECT_EQ(raw, tui::resources::formatText(fromTable(item, r->key), {"%1$s", "%2$s"})) << r->key << " " << tag;
      // A text equal to its key would put an identifier such as action_back on the screen.
      EXPECT_NE(raw, r->key) << tag;
      EXPECT_FALSE(raw.empty()) << r->key << " " << tag;
      // A translation that lost a placeholder would silently drop its argument, and one with an
      // extra number would ask for an argument that callers do not pass.
      EXPECT_EQ(tui::resources::placeholdersOf(fromTable(item, r->key)), expected) << r->key << " " << tag;
    }
  }
}

// Whether a text holds a letter of the Arabic script (U+0600 to U+06FF, two UTF-8 bytes
// starting 0xD8 to 0xDB).
bool hasArabicLetter(const std::string& s) {
  // One such byte is enough. The letter U+0645, for example, is stored as 0xD9 0x85 and is found
  // by its first byte. Continuation bytes lie between 0x80 and 0xBF, so they cannot be mistaken
  // for a first byte in this range.
  return std::any_of(s.begin(), s.end(), [](char c) {
    // Where char is signed, 0xD8 would read as -40 and fail the comparison, hence the cast.
    const auto b = static_cast<unsigned char>(c);
    return b >= 0xD8 && b <= 0xDB;
  });
}

TEST_F(Res_, RightToLeftTablesAreWrittenInTheirScript) {
  for (const tui::StringResource* r : Res::string::all()) {
    const std::string english = tui::getString(*r, "en");
    // Only the brand name and the bare placeholder patterns carry no words.
    const bool words = r->key != "app_name" && r->key != "creator_field_label" && r->key != "creator_share_percent";
    // The two languages of the app that are written in the Arabic script.
    for (const char* tag : {"ar", "ur"}) {
      if (!words) continue;
      // The arguments are Latin letters, so a letter of the Arabic script found in the result must
      // come from the translation itself.
      const std::string text = tui::getString(*r, tag, {"X", "Y"});
      EXPECT_NE(text, english) << r->key << " " << tag;
      // Differing from the English is not enough, since a text could be translated and still be
      // written in Latin letters.
      EXPECT_TRUE(hasArabicLetter(text)) << r->key << " " << tag << ": " << text;
    }
  }
}

TEST_F(Res_, LocaleChoiceByLanguageCodeOnly) {
  // This greeting differs between the languages tried here, so the text alone tells which table
  // was read.
  const auto& title = Res::string::auth_welcome_back();
  const struct {
    const char* tag;
    const char* text;
  } cases[] = {
      {"pt_BR", "Que bom ver você de novo"},
      {"pt-PT", "Que bom ver você de novo"},
      {"zh-Hant", "欢迎回来"},
      {"zh_Hans_CN", "欢迎回来"},
      {"sr-Latn-RS", "Добро дошли назад"},
      {"pcm_NG", "Welcome back o"},
      {"ar_EG", "مرحبًا بعودتك"},
      {"en", "Welcome back"},
      {"en_GB", "Welcome back"},
      {"sv_SE", "Welcome back"},  // no table of its own
      {"", "Welcome back"},
  };
  // Just the language part of the tag counts, with either a hyphen or an underscore after it.
  // Script and region are ignored: "zh-Hant" reads the same table as "zh_Hans_CN", and
  // "sr-Latn-RS" gets the Cyrillic text. A language without a table, or an empty tag, falls back
  // to English.
  for (const auto& c : cases) EXPECT_EQ(tui::getString(title, c.tag), c.text) << c.tag;
}

TEST_F(Res_, FormatArguments) {
  // An argument can be a translated text itself; it is looked up first, in the same language, and
  // then put into the pattern.
  EXPECT_EQ(tui::getString(Res::string::header_subtitle(), "en", {tui::getString(Res::string::env_live(), "en")}),
            "Environment: Live");
  // The separator belongs to the translation: Japanese uses a full-width colon with no space, so
  // callers pass the two parts and do not join them.
  EXPECT_EQ(tui::getString(Res::string::creator_field_label(), "ja", {"収益", "次回"}), "収益：次回");
  // Turkish writes the percent sign before the number. For that reason the sign is part of the
  // pattern and just the bare number is passed.
  EXPECT_EQ(tui::getString(Res::string::creator_share_percent(), "tr", {"70"}), "%70");
  EXPECT_EQ(tui::getString(Res::string::creator_dashboard_progress(), "en", {"40"}), "40% complete");
  // The argument goes in as it is given, with no thousands separators added for the language.
  EXPECT_EQ(tui::getString(Res::string::story_plays(), "de", {"1000000"}), "Gespielt: 1000000");
}

TEST_F(Res_, TheSameDescriptorOnEveryAccess) {
  // Compares addresses: a descriptor is made once and handed out by reference, so code may keep a
  // pointer to it or compare two of them.
  EXPECT_EQ(&Res::string::action_retry(), &Res::string::action_retry());
  // The status names can also be reached as free functions of this namespace. They must lead to
  // the same objects, not to copies.
  EXPECT_EQ(&status_abandoned(), &Res::string::status_abandoned());
  EXPECT_EQ(&status_archived(), &Res::string::status_archived());
  EXPECT_EQ(&status_draft(), &Res::string::status_draft());
  EXPECT_EQ(&status_in_review(), &Res::string::status_in_review());
  EXPECT_EQ(&status_published(), &Res::string::status_published());
  // The elements are pointers, so equality means the same descriptors in the same order, not just
  // equal contents.
  EXPECT_EQ(Res::string::all(), Res::string::all());
  EXPECT_EQ(Res::font::all(), Res::font::all());
  EXPECT_EQ(Res::drawable::all(), Res::drawable::all());
}

// Each test runs in a process of its own, so these are the first accesses.
TEST_F(Res_, FirstAccessesFromManyThreadsMakeOneDescriptor) {
  constexpr int kThreads = 8;
  // Sized before the threads start: each thread writes its own slot and the outer vector does not
  // move, so no lock is needed.
  std::vector<std::vector<const tui::StringResource*>> seen(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  // The index is captured by value because the loop variable goes on changing while the threads
  // start.
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      // Each thread reports in and then waits for the count to reach eight. This makes the first
      // calls overlap as closely as possible; without it, the first thread could be done before
      // the last one starts.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      seen[i] = Res::string::all();
    });
  // The results may be read just after the joins, which make the writes of the threads visible
  // here.
  for (auto& t : threads) t.join();
  // The slots hold addresses, so a second set of descriptors made by a racing thread would differ
  // from the first slot even with the same contents.
  for (int i = 1; i < kThreads; ++i) EXPECT_EQ(seen[i], seen[0]);
}

TEST_F(Res_, FontsAndImagesAreReadWhole) {
  std::vector<std::string> fonts, images;
  for (const tui::FontResource* font : Res::font::all()) fonts.push_back(font->key);
  for (const tui::ImageResource* image : Res::drawable::all()) images.push_back(image->key);
  // The keys are compared in the order the accessor gives them, so a font that is added, removed
  // or moved has to be changed here too.
  EXPECT_EQ(fonts,
            (std::vector<std::string>{"talvora_fraunces_display_variable", "talvora_fraunces_headline_variable",
                                      "talvora_inter_ui_large_variable", "talvora_inter_ui_variable",
                                      "talvora_source_serif_4_prose_variable", "talvora_source_serif_4_recap_variable",
                                      "talvora_source_serif_4_rubric_variable"}));
  EXPECT_EQ(images, (std::vector<std::string>{"talvora_bg", "talvora_player_bg"}));
  EXPECT_EQ(&Res::font::talvora_inter_ui_variable(), &Res::font::talvora_inter_ui_variable());
  EXPECT_EQ(&Res::drawable::talvora_bg(), &Res::drawable::talvora_bg());
  for (const tui::FontResource* font : Res::font::all()) {
    // Guards the access to the first item below.
    ASSERT_EQ(font->items.size(), 1u);
    // A font has a single file for all languages, so its entry carries no tag.
    EXPECT_FALSE(font->items[0].language);
    EXPECT_EQ(font->items[0].path, "talvora.shared.ios.resources/font/" + font->key + ".ttf");
    // Compares the number of bytes loaded with the size of the file on disk, so a read that stops
    // early is noticed.
    EXPECT_EQ(tui::fontResource(*font)->size(), std::filesystem::file_size(tui::fontResourcePath(*font)));
  }
  // An image's first entry is its default file; the pictures for 1 and 2 pixels per dp
  // follow, then the default file again as the one for 3.
  for (const tui::ImageResource* image : Res::drawable::all()) {
    // Names the image in each failure message, since the paths and widths are checked in a loop.
    SCOPED_TRACE(image->key);
    const std::string file = "/" + image->key + ".png";
    EXPECT_EQ(image->items, (std::vector<tui::ResourceItem>{
                                {std::nullopt, "talvora.shared.ios.resources/drawable" + file},
                                {std::nullopt, "talvora.shared.ios.resources/drawable-mdpi" + file, 0, -1, 1.0f},
                                {std::nullopt, "talvora.shared.ios.resources/drawable-xhdpi" + file, 0, -1, 2.0f},
                                {std::nullopt, "talvora.shared.ios.resources/drawable" + file, 0, -1, 3.0f}}));
    // Without a density the default file is used, and it is as wide as the one for density 3: 3
    // times 390 is 1170.
    EXPECT_EQ(tui::imageResource(*image).width(), 1170);
    // The image is 390 dp wide, so its files measure 390, 780 and 1170 pixels. The width therefore
    // tells which file was chosen for each density.
    for (float density : {1.0f, 2.0f, 3.0f})
      EXPECT_EQ(tui::imageResource(*image, density).width(), static_cast<int>(390 * density)) << density;
  }
}

}  // namespace
}  // namespace talvora::shared::ios::resources
