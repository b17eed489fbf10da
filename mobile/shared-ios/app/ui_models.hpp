/*
 * Defines the value types that carry stories, sessions, creator figures and a player target, with
 * the section enum and its name, index and list helpers. Beside its members each record keeps a
 * jsonFields list that pairs a name with a member pointer. UiStory and UiEarnings hold a double
 * and compare through recordEquals; the other records use a defaulted ==. UiCreatorHome and
 * UiAudience hold vectors of other records, so comparing them goes down into each element. A new
 * member must also be added to its record's jsonFields, or the text form and the hash pass over
 * it.
 */
#pragma once
// The plain records the app session hands to the screens: texts already chosen and
// formatted, counts and optional values. Each declares its fields once; the text form
// "Name(field=value, ...)", the equality (doubles by their bits, so 0.0 and -0.0 differ and
// a NaN equals itself) and the hash (x31 per field, an absent one counting 0) come from
// that declaration. A copy with changes is a copy and an assignment.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/record_members.hpp"
#include "platform/json/json_fields.hpp"

namespace talvora::shared::ios {

using core::model::recordEquals;
using core::model::recordHash;
using core::model::textForm;

// The rating is a double, so equality is given below the struct by recordEquals; under a defaulted
// == a story whose rating is NaN would differ from its own copy.
struct UiStory {
  static constexpr std::string_view kRecordName = "UiStory";

  std::string id;
  std::string title;
  std::string tagline;
  std::string synopsis;
  std::optional<std::string> creatorName;  // absent rather than blank
  std::optional<std::string> genre;        // absent rather than blank
  std::optional<double> rating;
  std::optional<std::int32_t> playCount;

  // The order here is the order of the text form and weighs into the hash. The names are literals,
  // so renaming a member leaves them unchanged.
  static constexpr auto jsonFields() {
    using namespace platform::json;
    using S = UiStory;
    return fields(field("id", &S::id), field("title", &S::title), field("tagline", &S::tagline),
                  field("synopsis", &S::synopsis), field("creatorName", &S::creatorName), field("genre", &S::genre),
                  field("rating", &S::rating), field("playCount", &S::playCount));
  }
};
// Goes by jsonFields, so two stories that differ only in a member left out there would compare
// equal. C++20 derives != from this operator too.
inline bool operator==(const UiStory& a, const UiStory& b) { return recordEquals(a, b); }

struct UiSession {
  static constexpr std::string_view kRecordName = "UiSession";

  std::string id;
  std::string title;   // may be empty
  std::string status;  // never blank
  // Has no initialiser: UiSession{} makes it false, while a default-initialised local leaves it
  // indeterminate.
  bool started;

  bool operator==(const UiSession&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using S = UiSession;
    return fields(field("id", &S::id), field("title", &S::title), field("status", &S::status),
                  field("started", &S::started));
  }
};

struct UiPlayerRoute {
  static constexpr std::string_view kRecordName = "UiPlayerRoute";

  std::string sessionId;
  std::string title;

  bool operator==(const UiPlayerRoute&) const = default;

  // For sessionId s1 and title Dawn the text form reads UiPlayerRoute(sessionId=s1, title=Dawn).
  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("sessionId", &UiPlayerRoute::sessionId), field("title", &UiPlayerRoute::title));
  }
};

// The four creator areas, in declaration order; a value's name is its text form.
enum class UiSection : std::int32_t { STORIES, WORLDS, SUBSCRIBERS, EARNINGS };

// The view points at a string literal, so it stays valid for the whole run and needs no owner.
std::string_view entryName(UiSection section);
// Counts from 0 in declaration order: WORLDS gives 1 and EARNINGS 3. Reordering the enum shifts
// these numbers.
inline constexpr std::int32_t ordinal(UiSection section) { return static_cast<std::int32_t>(section); }
// Keeps the enum's order, so that uiSectionValues()[ordinal(s)] is s: SUBSCRIBERS has ordinal 2
// and stands at index 2. A new section needs an entry here, a larger array size and a case in
// entryName.
inline constexpr std::array<UiSection, 4> uiSectionValues() {
  return {UiSection::STORIES, UiSection::WORLDS, UiSection::SUBSCRIBERS, UiSection::EARNINGS};
}

struct UiField {
  static constexpr std::string_view kRecordName = "UiField";

  std::string label;
  std::string value;
  std::optional<UiSection> section;  // the app session leaves it absent

  bool operator==(const UiField&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using F = UiField;
    return fields(field("label", &F::label), field("value", &F::value), field("section", &F::section));
  }
};

struct UiCreatorStory {
  static constexpr std::string_view kRecordName = "UiCreatorStory";

  std::string id;
  std::string title;
  std::string tagline;
  std::string status;  // never blank
  // An absent version does not equal a present 0, although the hash counts an absent field as 0.
  std::optional<std::int32_t> currentVersion;
  std::optional<std::int32_t> latestVersion;
  std::int32_t completeness;
  std::optional<std::string> cardArt;

  bool operator==(const UiCreatorStory&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using S = UiCreatorStory;
    return fields(field("id", &S::id), field("title", &S::title), field("tagline", &S::tagline),
                  field("status", &S::status), field("currentVersion", &S::currentVersion),
                  field("latestVersion", &S::latestVersion), field("completeness", &S::completeness),
                  field("cardArt", &S::cardArt));
  }
};

struct UiCreatorHome {
  static constexpr std::string_view kRecordName = "UiCreatorHome";

  // Set separately from the list below: nothing here holds storyCount to stories.size().
  std::int32_t storyCount;
  std::int32_t worldCount;
  std::int32_t subscriberCount;
  std::string earningsThisMonth;  // a compact number text, no currency
  std::vector<UiCreatorStory> stories;

  // Compares the stories by length and then in order, so the same stories in another order make
  // two homes unequal.
  bool operator==(const UiCreatorHome&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using H = UiCreatorHome;
    return fields(field("storyCount", &H::storyCount), field("worldCount", &H::worldCount),
                  field("subscriberCount", &H::subscriberCount), field("earningsThisMonth", &H::earningsThisMonth),
                  field("stories", &H::stories));
  }
};

struct UiWorld {
  static constexpr std::string_view kRecordName = "UiWorld";

  std::string id;
  std::string title;
  std::string description;
  std::string status;  // as the server sent it, possibly empty
  std::int32_t factCount;

  bool operator==(const UiWorld&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using W = UiWorld;
    return fields(field("id", &W::id), field("title", &W::title), field("description", &W::description),
                  field("status", &W::status), field("factCount", &W::factCount));
  }
};

struct UiSubscriber {
  static constexpr std::string_view kRecordName = "UiSubscriber";

  std::string id;
  std::string status;
  std::string tier;
  std::string since;  // the server's date text

  bool operator==(const UiSubscriber&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using S = UiSubscriber;
    return fields(field("id", &S::id), field("status", &S::status), field("tier", &S::tier), field("since", &S::since));
  }
};

struct UiAudience {
  static constexpr std::string_view kRecordName = "UiAudience";

  // The three counts are plain values; nothing here checks that active and churned add up to
  // total.
  std::int32_t total;
  std::int32_t active;
  std::int32_t churned;
  std::vector<UiSubscriber> subscribers;

  bool operator==(const UiAudience&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using A = UiAudience;
    return fields(field("total", &A::total), field("active", &A::active), field("churned", &A::churned),
                  field("subscribers", &A::subscribers));
  }
};

struct UiEarnings {
  static constexpr std::string_view kRecordName = "UiEarnings";

  std::string estimated;     // a money text
  std::string lifetimePaid;  // a money text
  std::int32_t eligiblePlays;
  double sharePercent;
  std::int32_t pendingStatements;
  std::optional<std::string> nextStatement;
  std::optional<std::string> nextPayment;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using E = UiEarnings;
    return fields(field("estimated", &E::estimated), field("lifetimePaid", &E::lifetimePaid),
                  field("eligiblePlays", &E::eligiblePlays), field("sharePercent", &E::sharePercent),
                  field("pendingStatements", &E::pendingStatements), field("nextStatement", &E::nextStatement),
                  field("nextPayment", &E::nextPayment));
  }
};
// Going by bits, a sharePercent of 0.0 and one of -0.0 make two records differ, where a defaulted
// == would call them equal.
inline bool operator==(const UiEarnings& a, const UiEarnings& b) { return recordEquals(a, b); }

}  // namespace talvora::shared::ios
