/*
 * Turns decoded server records and free-form JSON into plain values for the screens, keeping no
 * state between calls. A feed first goes through feedStories, which drops repeats, and its stories
 * can then pass through toUi one by one. Profile members get their label from humanize and their
 * text from displayValue, which calls itself, and humanize again, for nested objects. Members
 * without a text are left out rather than shown empty.
 */
#include "mobile/shared-ios/app/catalogue_mapping.hpp"

#include <stdexcept>
#include <unordered_set>

#include "platform/json/json_writer.hpp"
#include "platform/text/case.hpp"
#include "platform/text/whitespace.hpp"

namespace talvora::shared::ios {

namespace {

// Only a wholly blank text is dropped; any other is returned as it came, with the white space
// around it.
std::optional<std::string> unlessBlank(const std::optional<std::string>& text) {
  if (!text || platform::text::isBlank(*text, platform::text::kUnicodeWhiteSpace)) return std::nullopt;
  return text;
}

constexpr std::size_t kMaxObjectParts = 4;

}  // namespace

UiStory toUi(const core::model::StoryDto& story) {
  return UiStory{.id = story.storyId,
                 .title = story.title,
                 .tagline = story.tagline,
                 .synopsis = story.synopsis,
                 .creatorName = unlessBlank(story.creatorName),
                 .genre = unlessBlank(story.genre),
                 .rating = story.rating,
                 .playCount = story.playCount};
}

std::vector<core::model::StoryDto> feedStories(const core::model::FeedDto& feed) {
  std::vector<core::model::StoryDto> out;
  // The views point into the feed's own strings, which stay put during the call. Views into out
  // would dangle as soon as push_back moved its elements.
  std::unordered_set<std::string_view> seen;
  for (const auto* list : {&feed.featured, &feed.recommended, &feed.stories}) {
    for (const auto& story : *list) {
      if (seen.insert(story.storyId).second) out.push_back(story);
    }
  }
  return out;
}

UiSession toUiSession(const core::model::SessionSummaryDto& row) {
  return UiSession{.id = row.effectiveId(),
                   .title = core::model::sessionListTitle(row),
                   .status = core::model::sessionListStatus(row),
                   .started = core::model::sessionListStarted(row)};
}

std::string humanize(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (;;) {
    const auto cut = key.find('_');
    // For the last word cut is npos, so substr takes the rest and the loop returns before cut + 1
    // could wrap to 0. Two "_" in a row give an empty word: "a__b" becomes "A", "" and "B", with
    // two blanks between the letters.
    const std::string_view word = key.substr(0, cut);
    out += platform::text::startsWithLowerCase(word) ? platform::text::titleCaseFirst(word) : std::string(word);
    if (cut == std::string_view::npos) return out;
    out += ' ';
    key.remove_prefix(cut + 1);
  }
}

std::optional<std::string> displayValue(const platform::json::JsonElement& value) {
  if (value.isNull()) return std::nullopt;
  if (value.isPrimitive()) return std::string(*value.primitiveText());
  if (value.isArray()) {
    if (value.empty()) return std::nullopt;
    return platform::json::writeJson(value);
  }
  std::string out;
  std::size_t parts = 0;
  // The limit counts parts written, not members seen: {"a":null,"b":1} gives "B: 1" and uses one
  // of the four. A nested object is written in place by the recursive call, with a limit of its
  // own.
  for (const auto& member : value.members()) {
    if (parts == kMaxObjectParts) break;
    const auto text = displayValue(member.value);
    if (!text) continue;
    if (parts++ > 0) out += " \u00B7 ";
    out += humanize(member.key);
    out += ": ";
    out += *text;
  }
  if (parts == 0) return std::nullopt;
  return out;
}

std::vector<UiField> profileFields(const platform::json::JsonObject& profile) {
  std::vector<UiField> fields;
  for (const auto& member : profile.members()) {
    if (auto text = displayValue(member.value)) {
      fields.push_back(UiField{.label = humanize(member.key), .value = std::move(*text), .section = std::nullopt});
    }
  }
  return fields;
}

std::string reportIdentifier(const platform::json::JsonObject& answer) {
  // The second name is tried on absence alone, so a null "tracking_id" gives "" even beside a
  // usable "report_id".
  auto found = answer.find("tracking_id");
  if (!found) found = answer.find("report_id");
  if (!found || found->isNull()) return {};
  if (!found->isPrimitive()) {
    throw std::invalid_argument(std::string("the report's identifier is ") +
                                std::string(platform::json::describeKind(*found)));
  }
  return std::string(*found->primitiveText());
}

}  // namespace talvora::shared::ios
