#pragma once
// How the app session turns the catalogue, session-list, profile and report answers into
// what the screens show. Blank means empty or Unicode white space only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/catalogue_records.hpp"
#include "core/model/session_list_records.hpp"
#include "mobile/shared-ios/app/ui_models.hpp"
#include "platform/json/json_element.hpp"

namespace talvora::shared::ios {

// Field by field; a blank creator name or genre becomes absent.
UiStory toUi(const core::model::StoryDto& story);
// The feed's featured, recommended and plain stories in this order, each story id kept at
// its first place only.
std::vector<core::model::StoryDto> feedStories(const core::model::FeedDto& feed);
UiSession toUiSession(const core::model::SessionSummaryDto& row);

// A JSON key as a label: each "_"-separated word with a leading lower-case letter in title
// case, joined with one blank ("display_name" gives "Display Name", "_id" " Id").
std::string humanize(std::string_view key);
// A value as profile text: strings unquoted, numbers and booleans as written, an object as
// at most four "Label: value" parts joined with " · ", an array as compact JSON. Null,
// "[]" and an object without a part give nothing.
std::optional<std::string> displayValue(const platform::json::JsonElement& value);
// Every member of the profile with a value, in the server's order.
std::vector<UiField> profileFields(const platform::json::JsonObject& profile);

// The report's identifier: "tracking_id", or "report_id" only when that member is missing;
// "" when neither is there or the member is null. Throws std::invalid_argument for an
// object or an array.
std::string reportIdentifier(const platform::json::JsonObject& answer);

}  // namespace talvora::shared::ios
