// Outside input through the readers of the session records: whatever one accepts must
// write and read back to an equal record, write the same text again, and keep each field
// under its own key. The keys come from a table written from the record descriptions,
// not from the records' declarations: every key written must be in it, and a value read
// from a listed key that differs from the field's default must be written back under
// that key (so a field read and written under the same wrong key fails).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/model/guest_encounter.hpp"
#include "core/model/offline_events.hpp"
#include "core/model/playback_checkpoint.hpp"
#include "core/model/player_snapshot.hpp"
#include "core/model/progress_records.hpp"
#include "core/model/recap_records.hpp"
#include "core/model/rules_panel.hpp"
#include "core/model/session_list_records.hpp"
#include "core/model/session_records.hpp"
#include "core/model/sidebar_state.hpp"
#include "core/model/story_dto.hpp"
#include "core/model/story_outcome.hpp"
#include "core/model/travel_records.hpp"
#include "core/model/world_clock.hpp"
#include "platform/json/json_codec.hpp"
#include "platform/json/json_error.hpp"
#include "platform/json/json_parser.hpp"

namespace {

namespace m = talvora::core::model;
namespace pj = talvora::platform::json;

// Stays active in release builds, unlike assert, and prints nothing. Key mismatches go through
// keyFault instead, which names the key.
void check(bool ok) {
  if (!ok) std::abort();
}

// The computed properties must not fail on anything that decodes.
void touch(const m::SessionDto& v) { check(v.effectiveId().size() <= v.id.size() + v.sessionId.size()); }
// Applies the computed texts to every row of the page. Their results are dropped except the
// status, which must never come out empty.
void touch(const m::SessionsPageDto& v) {
  for (const auto& row : v.sessions) {
    (void)row.effectiveId();
    (void)m::sessionListTitle(row);
    check(!m::sessionListStatus(row).empty());
    (void)m::sessionListStarted(row);
  }
}
// Tries the checkpoint test with zero and with the smallest 64-bit value, where careless
// subtraction or negation would overflow. The answers are dropped, since only getting through
// matters.
void touch(const m::PlayerSnapshotDto& v) {
  (void)m::restoresPlaybackCheckpoint(v, 0);
  (void)m::restoresPlaybackCheckpoint(v, INT64_MIN);
  (void)m::isSessionLifecycleStatus(v.session.status);
}
void touch(const m::ProgressDto& v) {
  (void)v.hasRealProgress();
  (void)v.effectiveChapterLabel();
}
// Needs the ProgressDto overload declared above it, because a plain function sees only the
// overloads that come before it.
void touch(const m::SessionProgressResponseDto& v) {
  if (v.progress) touch(*v.progress);
}
void touch(const m::SidebarStateDto& v) {
  for (const auto& mystery : v.mysteries) {
    // The effective count may raise the stored number of clues but never lower it: with 3 stored,
    // an effective 2 stops the run.
    check(mystery.effectiveCluesFound() >= mystery.cluesFound);
    (void)mystery.isSolved();
    (void)mystery.effectiveId();
  }
}
void touch(const m::RecapDto& v) { (void)m::transcriptRecap(v); }
void touch(const m::WorldClockDto& v) {
  // Only a lower bound on the length is asked, so a clock text longer than five characters passes
  // too.
  if (v.currentTime) check(v.currentTime->clock().size() >= 5);
}
// Catches the records without computed properties, so roundTrip can call touch on any type. An
// exact plain overload is preferred over this template.
template <class T>
void touch(const T&) {}

// ---- The key table. ----

enum class Kind {
  // After the write this kind, like Int and Flag, must hold the same value again, not just be
  // present.
  Text,      // default: `def`
  Int,       // default: `def` as an integer literal
  // Presence alone is checked after the write, so a number may come back in another spelling.
  Num,       // default 0.0
  Flag,      // default false
  // Even a zero or an empty text counts as a value here; only null may be left out.
  Nullable,  // default null: any other value is written
  List,      // default empty: a non-empty one is written
  Tree,      // a JSON object kept as it came; default empty
  // Its absence is never a fault, because an object that reads as all defaults may be dropped.
  // When it is written, its members are checked through the child schema.
  Record,    // a nested record that defaults to its all-default value
  // Must be written whenever the input held something other than null, even a zero or false.
  Required,  // always written
};

// Declared ahead because the two types refer to each other: a schema is a list of keys, and a key
// may point to a schema.
struct Key;
using Schema = std::initializer_list<Key>;
// One row of the table. Rows are plain data built from literals, so the views and pointers in them
// stay valid for the whole run.
struct Key {
  std::string_view name;
  Kind kind;
  // Read only for Text and Int. An Int row has to give a number here, because std::stoll throws on
  // text without digits.
  std::string_view def = "";
  // Null ends the descent, so whatever lies below that key is not compared against any table.
  const Schema* child = nullptr;  // for records and lists of records
};

// A list initialised from braces keeps its array alive as long as the list itself, here the whole
// run. Schemas used as children must be declared before the ones that take their address, which is
// why the innermost records come first.
const Schema kStoryOutcome{{"ending_key", Kind::Text},
                           {"title", Kind::Text},
                           {"summary", Kind::Text},
                           {"tone", Kind::Text},
                           {"participant_status", Kind::Text},
                           {"survivors", Kind::List},
                           {"deaths", Kind::List},
                           {"mission", Kind::Tree},
                           {"mystery", Kind::Tree},
                           {"epilogue_facts", Kind::List}};
// Both id keys are listed, and each must keep its own value; an id read under one may not return
// under the other.
const Schema kSession{{"session_id", Kind::Text}, {"_id", Kind::Text},
                      {"story_id", Kind::Text},   {"status", Kind::Text},
                      {"existing", Kind::Flag},   {"story_outcome", Kind::Nullable, "", &kStoryOutcome}};
// The language default is not empty: "en" may be left out when writing, while "fr" has to come
// back under the same key.
const Schema kStory{{"story_id", Kind::Text},
                    {"title", Kind::Text},
                    {"tagline", Kind::Text},
                    {"synopsis", Kind::Text},
                    {"genre", Kind::Nullable},
                    {"play_count", Kind::Nullable},
                    {"cover_url", Kind::Nullable},
                    {"cover_asset_url", Kind::Nullable},
                    {"card_image_url", Kind::Nullable},
                    {"slider_image_url", Kind::Nullable},
                    {"tags", Kind::List},
                    {"creator_id", Kind::Nullable},
                    {"creator_name", Kind::Nullable},
                    {"rating", Kind::Nullable},
                    {"rating_count", Kind::Nullable},
                    {"language", Kind::Text, "en"},
                    {"rating_tier", Kind::Text}};
const Schema kProgress{
    {"percentage", Kind::Num},         {"current_event", Kind::Int, "0"}, {"total_events", Kind::Int, "0"},
    {"chapter_label", Kind::Text},     {"message_count", Kind::Int, "0"}, {"label", Kind::Text},
    {"chapter_completed", Kind::Flag}, {"milestone_reached", Kind::Flag}, {"story_complete", Kind::Flag}};
// Separate from kProgress because the two forms share no keys. A session summary carries this one
// under "progress" and the other under "computed_progress", so exchanging them would fail on the
// first key written.
const Schema kStoredProgress{{"current_event_id", Kind::Nullable},
                             {"current_event_order", Kind::Int, "0"},
                             {"current_scene_id", Kind::Nullable},
                             {"completed_event_ids", Kind::List},
                             {"branch_choices_made", Kind::Int, "0"}};
const Schema kSessionSummary{{"session_id", Kind::Text},
                             {"_id", Kind::Text},
                             {"story_id", Kind::Text},
                             {"status", Kind::Text},
                             {"progress", Kind::Nullable, "", &kStoredProgress},
                             {"computed_progress", Kind::Nullable, "", &kProgress},
                             {"last_cliffhanger", Kind::Nullable},
                             {"updated_at", Kind::Nullable},
                             {"story_title", Kind::Nullable},
                             {"story_version", Kind::Int, "0"},
                             {"story_current_version", Kind::Nullable},
                             {"update_available", Kind::Flag},
                             {"story", Kind::Nullable, "", &kStory}};
const Schema kSessionsPage{{"sessions", Kind::List, "", &kSessionSummary}, {"total", Kind::Nullable}};
const Schema kGuest{
    {"guest_identity", Kind::Text}, {"display_name", Kind::Text}, {"portrait_asset_id", Kind::Nullable}};
const Schema kSourceStory{{"story_id", Kind::Text}, {"title", Kind::Text}, {"access_state", Kind::Text, "unavailable"}};
// With a default of 1, reading schema_version 0 counts as a difference and must be written back,
// while reading 1 may be omitted.
const Schema kEncounter{{"schema_version", Kind::Int, "1"},
                        {"encounter_id", Kind::Text},
                        {"guest", Kind::Record, "", &kGuest},
                        {"source_story", Kind::Record, "", &kSourceStory},
                        {"label_key", Kind::Text},
                        {"relationship_band", Kind::Nullable}};
// The scene and the choices have their own forms, judged elsewhere.
const Schema kMessage{{"message_id", Kind::Text},
                      {"_id", Kind::Text},
                      {"role", Kind::Text},
                      {"content", Kind::Text},
                      {"message_type", Kind::Text},
                      {"speaker", Kind::Nullable},
                      {"scene", Kind::Nullable},
                      {"cinematic", Kind::Nullable},
                      {"action_meta", Kind::Nullable},
                      {"choice_meta", Kind::Nullable},
                      {"encounter", Kind::Nullable, "", &kEncounter}};
// The revision here is spelled "revision", but the write form below uses "expected_revision".
// Having two tables makes a mix-up of the two fail.
const Schema kCheckpoint{{"assistant_message_id", Kind::Text}, {"cue_id", Kind::Text},    {"cue_index", Kind::Int, "0"},
                         {"cue_elapsed_ms", Kind::Int, "0"},   {"paused", Kind::Flag},    {"completed", Kind::Flag},
                         {"revision", Kind::Int, "0"},         {"updated_at", Kind::Text}};
// Nothing here has a default that may be dropped: a cue_index of 0 or a paused of false must still
// be written.
const Schema kCheckpointWrite{
    {"assistant_message_id", Kind::Required}, {"cue_id", Kind::Required}, {"cue_index", Kind::Required},
    {"cue_elapsed_ms", Kind::Required},       {"paused", Kind::Required}, {"completed", Kind::Required},
    {"expected_revision", Kind::Required}};
const Schema kCheckpointResponse{{"playback_checkpoint", Kind::Required, "", &kCheckpoint},
                                 {"playback_checkpoint_revision", Kind::Required}};
// The checkpoint revision appears beside the checkpoint as well as inside it. They are checked at
// different levels, so neither can stand in for the other.
const Schema kSnapshot{{"session", Kind::Record, "", &kSession},
                       {"messages", Kind::List, "", &kMessage},
                       {"total", Kind::Nullable},
                       {"turn_head", Kind::Nullable},
                       {"latest_assistant_message_id", Kind::Nullable},
                       {"playback_checkpoint", Kind::Nullable, "", &kCheckpoint},
                       {"playback_checkpoint_revision", Kind::Int, "0"},
                       {"snapshot_revision", Kind::Text}};
const Schema kProgressResponse{{"progress", Kind::Nullable, "", &kProgress}};
// The defaults differ: chapter_current 1 may be omitted but 0 may not, and for chapter_total it is
// the other way round.
const Schema kSidebarProgress{{"chapter_current", Kind::Int, "1"}, {"chapter_total", Kind::Int, "0"}};
// Status defaults to "open", so any other text must survive, independently of the solved flag.
const Schema kMystery{{"mystery_id", Kind::Text},      {"_id", Kind::Text},
                      {"title", Kind::Text},           {"description", Kind::Text},
                      {"total_clues", Kind::Int, "0"}, {"clues_found", Kind::Int, "0"},
                      {"clues", Kind::List},           {"solved", Kind::Flag},
                      {"status", Kind::Text, "open"}};
const Schema kTimeGate{{"gate_id", Kind::Text},          {"label", Kind::Text},
                       {"available_at", Kind::Nullable}, {"available_at_label", Kind::Nullable},
                       {"reason", Kind::Text},           {"alternative", Kind::Text}};
const Schema kSidebar{{"progress", Kind::Nullable, "", &kSidebarProgress},
                      {"relationships", Kind::Tree},
                      {"cast_relations", Kind::Tree},
                      {"inventory", Kind::List},
                      {"mysteries", Kind::List, "", &kMystery},
                      {"time_gates", Kind::List, "", &kTimeGate}};
const Schema kRecapBody{
    {"content", Kind::Text}, {"full_content", Kind::Text}, {"short", Kind::Text}, {"last_choice", Kind::Nullable}};
const Schema kRecap{{"recap", Kind::Record, "", &kRecapBody}};
const Schema kRating{{"tier", Kind::Text}};
// "category" is an enumeration: an unknown name reads as the default and is not written.
const Schema kGuideItem{{"category", Kind::Record}, {"title", Kind::Text}, {"body", Kind::Text}};
const Schema kGuide{{"schema_version", Kind::Int, "1"}, {"items", Kind::List, "", &kGuideItem}};
const Schema kRulesPanel{{"world_title", Kind::Text},
                         {"rating", Kind::Record, "", &kRating},
                         {"blocked_topics", Kind::List},
                         {"signature_rules", Kind::List},
                         {"canon_rules", Kind::List},
                         {"global_facts", Kind::List},
                         {"reader_guide", Kind::Record, "", &kGuide}};
const Schema kRulesPanelResponse{{"rules_panel", Kind::Record, "", &kRulesPanel}};
// The day starts from 1 while hour and minute start from 0, so a day of 0 must be written back.
const Schema kWorldTime{{"hour", Kind::Int, "0"}, {"minute", Kind::Int, "0"}, {"day", Kind::Int, "1"}};
const Schema kWorldClock{{"current_time", Kind::Nullable, "", &kWorldTime}, {"is_paused", Kind::Flag}};
const Schema kDestination{{"location_id", Kind::Text},
                          {"name", Kind::Text},
                          {"connection_type", Kind::Text, "passage"},
                          {"minutes", Kind::Int, "0"}};
const Schema kTravel{{"current_location_id", Kind::Nullable},
                     {"destinations", Kind::List, "", &kDestination},
                     {"can_retreat", Kind::Flag},
                     {"wrong_turns", Kind::Int, "0"}};
const Schema kOfflineEvent{
    {"event_id", Kind::Text}, {"event_type", Kind::Text}, {"description", Kind::Text}, {"world_time", Kind::Nullable}};
const Schema kOfflineEvents{{"events", Kind::List, "", &kOfflineEvent},
                            {"world_elapsed_hours", Kind::Num},
                            {"total", Kind::Int, "0"},
                            {"returned", Kind::Int, "0"},
                            {"has_more", Kind::Flag}};

// Returns a pointer into the schema, or null for an unlisted name. The caller gives null its
// meaning: a fault for a written key, but ignored for a key in the input. A linear scan is enough
// for tables this short.
const Key* keyNamed(const Schema& schema, std::string_view name) {
  for (const Key& k : schema) {
    if (k.name == name) return &k;
  }
  return nullptr;
}

// Prints with an explicit length because a string_view need not end in a zero byte. It never
// returns, so checkKeys can use the pointer or optional it has just tested without another branch.
void keyFault(const char* what, std::string_view key) {
  std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(key.size()), key.data());
  std::abort();
}

// Whether a value read under `key` differs from the field's default, so it must be written.
bool differsFromDefault(const Key& key, const pj::JsonElement& v) {
  // A value of the wrong kind asks for nothing: a number under a Text key gives false. The default
  // is therefore compared only after the value has proved readable as that kind.
  switch (key.kind) {
    case Kind::Text: return v.isString() && *v.stringContent() != key.def;
    // For a default of "0", an input of 3 must be written back and an input of 0 need not be. The
    // first test also guards the dereference when the value is no 64-bit integer.
    case Kind::Int: return v.asInt64() && *v.asInt64() != std::stoll(std::string(key.def));
    case Kind::Num: return v.asDouble() && *v.asDouble() != 0.0;
    // Comparing with true also turns an absent boolean into false, so a value that is no flag is
    // passed over.
    case Kind::Flag: return v.asBoolean() == true;
    case Kind::Nullable: return !v.isNull();
    case Kind::List: return v.isArray() && !v.empty();
    case Kind::Tree: return v.isObject() && !v.empty();
    case Kind::Record: return false;
    case Kind::Required: return true;
  }
  // Every enumerator has returned above; this covers only a Kind holding some other number, which
  // the language permits.
  return false;
}

// `written` is what the record wrote after reading `read` (null when the record read
// nothing there): every written key is listed, and no listed value was lost.
void checkKeys(const Schema& schema, const pj::JsonElement& read, const pj::JsonElement& written) {
  // Null and primitive values have no keys to judge, as when an optional child was written as
  // null.
  if (!written.isObject()) return;
  // First pass, from the output to the table: it finds names the record should not write, and
  // descends wherever the row has a child.
  for (const auto& [name, value] : written.members()) {
    const Key* key = keyNamed(schema, name);
    if (!key) keyFault("written under a key the record does not have", name);
    if (!key->child) continue;
    // A missing source becomes a null element. The descent still checks the names written below
    // it, but has no input values to look for.
    const auto source = read.find(name).value_or(pj::JsonElement());
    if (value.isArray()) {
      // List items are paired by position. If the input has 2 items and the output 3, the third is
      // compared with null, so only its key names are judged.
      for (std::size_t i = 0; i < value.size(); ++i) {
        checkKeys(*key->child, source.isArray() && i < source.size() ? source[i] : pj::JsonElement(), value[i]);
      }
    } else {
      checkKeys(*key->child, source, value);
    }
  }
  // Second pass, from the input back to the output. Without an input object no value can have been
  // lost.
  if (!read.isObject()) return;
  for (const auto& [name, value] : read.members()) {
    const Key* key = keyNamed(schema, name);
    // Unlisted input keys are skipped, since a reader may ignore them, and so are nulls and
    // defaults, which may be left out.
    if (!key || value.isNull() || !differsFromDefault(*key, value)) continue;
    const auto out = written.find(name);
    if (!out) keyFault("a value read under its key was not written back", name);
    // Only plain values must match exactly. Numbers may be spelled differently and nested values
    // may lose unknown or default members, so for those it is enough that the key is present.
    if ((key->kind == Kind::Text || key->kind == Kind::Int || key->kind == Kind::Flag) && !(*out == value)) {
      keyFault("a value was written back changed", name);
    }
  }
}

template <class T>
void roundTrip(std::string_view text, const Schema& schema) {
  T first;
  // Only a JsonError from the outside text is a refusal. Any other exception, or any error while
  // reading the record's own output, ends the run.
  try {
    first = pj::decodeJson<T>(text);
  } catch (const pj::JsonError&) {
    return;
  }
  // Runs before encoding, so the computed properties meet the record just as the input shaped it,
  // even if the write would fail.
  touch(first);
  const std::string written = pj::encodeJson(first);
  const T second = pj::decodeJson<T>(written);
  check(second == first);
  // Equal records alone would not show that writing is stable; this asks for the same bytes after
  // another trip.
  check(pj::encodeJson(second) == written);
  // The raw input is parsed again because the decoded record no longer tells which key each value
  // came from. Keys are judged last, once the record is known to survive its own text.
  checkKeys(schema, pj::parseJson(text), pj::parseJson(written));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty input has no selector byte to read. A single byte is enough, and gives the reader an
  // empty text.
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Each case must pair a record with its own schema, or sound records would fail in checkKeys. A
  // selector of 20 gives 20 % 17 = 3, the player snapshot. Changing the divisor or the order gives
  // saved inputs a different reader.
  switch (data[0] % 17) {
    case 0: roundTrip<m::SessionDto>(text, kSession); break;
    case 1: roundTrip<m::SessionsPageDto>(text, kSessionsPage); break;
    case 2: roundTrip<m::StoryDto>(text, kStory); break;
    case 3: roundTrip<m::PlayerSnapshotDto>(text, kSnapshot); break;
    case 4: roundTrip<m::PlaybackCheckpointDto>(text, kCheckpoint); break;
    case 5: roundTrip<m::PlaybackCheckpointWriteDto>(text, kCheckpointWrite); break;
    case 6: roundTrip<m::PlaybackCheckpointResponseDto>(text, kCheckpointResponse); break;
    case 7: roundTrip<m::SessionProgressResponseDto>(text, kProgressResponse); break;
    case 8: roundTrip<m::SidebarStateDto>(text, kSidebar); break;
    case 9: roundTrip<m::StoryOutcomeDto>(text, kStoryOutcome); break;
    case 10: roundTrip<m::RecapDto>(text, kRecap); break;
    case 11: roundTrip<m::RulesPanelResponseDto>(text, kRulesPanelResponse); break;
    case 12: roundTrip<m::WorldClockDto>(text, kWorldClock); break;
    case 13: roundTrip<m::TravelDto>(text, kTravel); break;
    case 14: roundTrip<m::OfflineEventsDto>(text, kOfflineEvents); break;
    // Shares its schema with the "encounter" member of a message, so a key changed in that table
    // affects both this case and the snapshot.
    case 15: roundTrip<m::GuestEncounterEnvelopeDto>(text, kEncounter); break;
    // Takes remainder 16, the one value without a label. A further record needs its own case and a
    // divisor of 18, or it would never be reached.
    default: roundTrip<m::ProgressDto>(text, kProgress); break;
  }
  return 0;
}
