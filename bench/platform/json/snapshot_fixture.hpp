/*
 * Plain structs mirror one JSON document, nested from the player snapshot down to the blocks of a
 * scene, and each pairs its JSON keys with its members in a static jsonFields(). Inner types come
 * before the types that hold them, because a by-value or optional member needs a complete type.
 * Equality goes member by member through the whole nest, so two decoded snapshots can be compared
 * with a single ==. A new member joins that comparison by itself, but its key has to be added to
 * jsonFields() by hand. Scenes differ from the rest in having their own codec specialization.
 */
#pragma once
// A player snapshot as the backend sends it for a session page: 200 transcript messages,
// most of them story beats with a scene and a cinematic object, about 1 MB of JSON, with
// records shaped like the app's wire records.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json_codec.hpp"

namespace talvora::bench {

namespace pj = platform::json;

struct BlockDto {
  std::string blockId;
  std::string type;
  std::string text;
  // An empty optional and one holding "" compare unequal, so a plain string here would lose the
  // difference between no speaker and a blank one.
  std::optional<std::string> speakerId;
  std::optional<std::string> speaker;
  std::optional<std::string> emotion;
  bool operator==(const BlockDto&) const = default;
  // Member pointers can name BlockDto here because a member function's body is compiled as if the
  // class were already complete. The return type is deduced from that body, so the body has to
  // stay in the header.
  static constexpr auto jsonFields() {
    using namespace pj;
    return fields(required("block_id", &BlockDto::blockId), required("type", &BlockDto::type),
                  required("text", &BlockDto::text), field("speaker_id", &BlockDto::speakerId),
                  field("speaker", &BlockDto::speaker), field("emotion", &BlockDto::emotion));
  }
};

struct InteractionDto {
  // Numbers and flags in these structs carry initializers because a default-constructed object
  // would otherwise hold indeterminate values, and operator== would read them. Strings, vectors
  // and optionals start empty without help.
  bool canContinue = false;
  bool decisionRequired = false;
  std::optional<std::string> stopReason;
  bool operator==(const InteractionDto&) const = default;
  static constexpr auto jsonFields() {
    using namespace pj;
    // stop_reason is listed with required() although its member is optional, unlike speaker_id in
    // a block, which is optional and listed with field().
    return fields(required("can_continue", &InteractionDto::canContinue),
                  required("decision_required", &InteractionDto::decisionRequired),
                  required("stop_reason", &InteractionDto::stopReason));
  }
};

struct SceneDto {
  std::int32_t schemaVersion = 0;
  std::vector<BlockDto> blocks;
  InteractionDto interaction;
  bool operator==(const SceneDto&) const = default;
  static constexpr auto jsonFields() {
    using namespace pj;
    return fields(required("schema_version", &SceneDto::schemaVersion), required("blocks", &SceneDto::blocks),
                  required("interaction", &SceneDto::interaction));
  }
};

struct ChoiceDto {
  std::string choiceId;
  std::string id;
  std::string text;
  std::string label;
  std::optional<std::string> hint;
  bool operator==(const ChoiceDto&) const = default;
  static constexpr auto jsonFields() {
    using namespace pj;
    // The member id is paired with the key "id" here, while in messages and sessions the member of
    // that name is paired with "_id". Copying a line between these lists would bind the wrong key.
    return fields(field("choice_id", &ChoiceDto::choiceId), field("id", &ChoiceDto::id),
                  field("text", &ChoiceDto::text), field("label", &ChoiceDto::label), field("hint", &ChoiceDto::hint));
  }
};

struct ChoiceMetaDto {
  std::vector<ChoiceDto> choices;
  bool allowFreeform = false;
  std::string question;
  // A plain string, so an absent hint and an empty one look the same in this struct; the optional
  // hint of a single choice keeps them apart.
  std::string hint;
  bool operator==(const ChoiceMetaDto&) const = default;
  static constexpr auto jsonFields() {
    using namespace pj;
    return fields(field("choices", &ChoiceMetaDto::choices), field("allow_freeform", &ChoiceMetaDto::allowFreeform),
                  field("question", &ChoiceMetaDto::question), field("hint", &ChoiceMetaDto::hint));
  }
};

struct MessageDto {
  std::string messageId;
  std::string id;
  std::string role;
  std::string content;
  std::string messageType;
  std::optional<std::string> speaker;
  std::optional<SceneDto> scene;
  // Held as a generic JSON object, not a typed struct, so the defaulted operator== of a message
  // depends on JsonObject having its own.
  std::optional<pj::JsonObject> cinematic;
  std::optional<pj::JsonObject> actionMeta;
  std::optional<ChoiceMetaDto> choiceMeta;
  bool operator==(const MessageDto&) const = default;
  static constexpr auto jsonFields() {
    using namespace pj;
    return fields(field("message_id", &MessageDto::messageId), field("_id", &MessageDto::id),
                  field("role", &MessageDto::role), field("content", &MessageDto::content),
                  field("message_type", &MessageDto::messageType), field("speaker", &MessageDto::speaker),
                  field("scene", &MessageDto::scene), field("cinematic", &MessageDto::cinematic),
                  field("action_meta", &MessageDto::actionMeta), field("choice_meta", &MessageDto::choiceMeta));
  }
};

struct SessionDto {
  std::string sessionId;
  std::string id;
  std::string storyId;
  std::string status;
  bool existing = false;
  bool operator==(const SessionDto&) const = default;
  static constexpr auto jsonFields() {
    using namespace pj;
    return fields(field("session_id", &SessionDto::sessionId), field("_id", &SessionDto::id),
                  field("story_id", &SessionDto::storyId), field("status", &SessionDto::status),
                  field("existing", &SessionDto::existing));
  }
};

struct CheckpointDto {
  std::string assistantMessageId;
  std::string cueId;
  std::int32_t cueIndex = 0;
  // 64 bits wide, since a signed 32-bit count of milliseconds would overflow after about 24.8
  // days.
  std::int64_t cueElapsedMs = 0;
  bool paused = false;
  bool completed = false;
  std::int64_t revision = 0;
  std::string updatedAt;
  bool operator==(const CheckpointDto&) const = default;
  static constexpr auto jsonFields() {
    using namespace pj;
    return fields(field("assistant_message_id", &CheckpointDto::assistantMessageId),
                  field("cue_id", &CheckpointDto::cueId), field("cue_index", &CheckpointDto::cueIndex),
                  field("cue_elapsed_ms", &CheckpointDto::cueElapsedMs), field("paused", &CheckpointDto::paused),
                  field("completed", &CheckpointDto::completed), field("revision", &CheckpointDto::revision),
                  field("updated_at", &CheckpointDto::updatedAt));
  }
};

struct PlayerSnapshotDto {
  SessionDto session;
  std::vector<MessageDto> messages;
  std::optional<std::int32_t> total;
  std::optional<std::string> turnHead;
  std::optional<std::string> latestAssistantMessageId;
  std::optional<CheckpointDto> playbackCheckpoint;
  // Stands outside the optional checkpoint, so a snapshot without a checkpoint still has a
  // revision, 0 unless set.
  std::int64_t playbackCheckpointRevision = 0;
  std::string snapshotRevision;
  bool operator==(const PlayerSnapshotDto&) const = default;
  static constexpr auto jsonFields() {
    using namespace pj;
    return fields(field("session", &PlayerSnapshotDto::session), field("messages", &PlayerSnapshotDto::messages),
                  field("total", &PlayerSnapshotDto::total), field("turn_head", &PlayerSnapshotDto::turnHead),
                  field("latest_assistant_message_id", &PlayerSnapshotDto::latestAssistantMessageId),
                  field("playback_checkpoint", &PlayerSnapshotDto::playbackCheckpoint),
                  field("playback_checkpoint_revision", &PlayerSnapshotDto::playbackCheckpointRevision),
                  field("snapshot_revision", &PlayerSnapshotDto::snapshotRevision));
  }
};

// The snapshot's JSON text; the same bytes on every call.
std::string playerSnapshotJson();

}  // namespace talvora::bench

// Scenes are read strictly, as the app does: exact key sets first, then the fields.
template <>
struct talvora::platform::json::JsonCodec<talvora::bench::SceneDto> {
  // This specialization has to be declared before code that would instantiate JsonCodec for
  // SceneDto, or the program is ill-formed. Keeping it in the same header as the type ensures that
  // for whoever includes it.
  static talvora::bench::SceneDto decode(const JsonElement& value);
  static void encode(const talvora::bench::SceneDto& value, JsonWriter& out);
};
