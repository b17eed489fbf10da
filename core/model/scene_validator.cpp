/*
 * Checks a scene against its content rules and throws at the first one broken. requireValidScene
 * tests the schema version and block count, then walks the blocks once, carrying the ids seen, the
 * running text length and the dialogue count from block to block. Only when every block has passed
 * does it check how the scene ends. Nothing is changed or repaired on the way.
 */
#include "core/model/scene_validator.hpp"

#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/model/scene_contract_exception.hpp"
#include "platform/text/case.hpp"
#include "platform/text/utf16.hpp"
#include "platform/text/whitespace.hpp"

namespace talvora::core::model {

namespace {

namespace text = platform::text;

constexpr std::array<std::string_view, 4> kReaderLikeSpeakerIds{"player", "reader", "user", "you"};
constexpr std::array<std::string_view, 6> kEmotions{"neutral", "happy", "sad", "angry", "fear", "surprised"};

template <std::size_t N>
bool oneOf(const std::array<std::string_view, N>& values, std::string_view value) {
  for (const auto v : values) {
    if (v == value) return true;
  }
  return false;
}

using text::isBlank;

[[noreturn]] void fail(const char* message) { throw SceneContractException(message); }

// A missing speaker id becomes an empty view, so null, empty and all-blank ids fail by the same
// test. Trimming and lower-casing apply to the comparison only: " Reader " is compared as "reader"
// and refused, while the stored id keeps its form.
void requireNonReaderSpeakerId(const std::optional<std::string>& speakerId) {
  const std::string_view trimmed = speakerId ? text::trim(*speakerId, text::kUnicodeWhiteSpace) : std::string_view();
  if (trimmed.empty() || oneOf(kReaderLikeSpeakerIds, text::toLowerUnicode(trimmed))) {
    fail("Dialogue requires a non-reader speaker_id");
  }
}

void requireValidInteraction(const StorySceneInteractionDto& interaction) {
  // An absent reason differs from every string, so a missing one fails both the required-decision
  // and the stopped-scene checks.
  const auto& stop = interaction.stopReason;
  if (interaction.decisionRequired) {
    if (interaction.canContinue || stop != "choice_required") fail("Required decisions must stop for choice_required");
  } else if (interaction.canContinue) {
    if (stop) fail("Continuable scenes cannot have a stop reason");
  } else if (stop != "story_complete" && stop != "session_unavailable") {
    fail("Stopped scenes require a terminal stop reason");
  }
}

}  // namespace

const StorySceneDto& requireValidScene(const StorySceneDto& scene) {
  if (scene.schemaVersion != 1) fail("Scene schema_version must be exactly 1");
  if (scene.blocks.empty() || scene.blocks.size() > kMaxSceneBlocks) {
    fail("Scene must contain between 1 and 18 blocks");
  }

  // The set holds views of the ids, not copies, so the scene's strings must stay unchanged while
  // the loop runs.
  std::unordered_set<std::string_view> seenIds;
  std::size_t totalLength = 0;
  std::size_t dialogueBlocks = 0;
  for (const auto& block : scene.blocks) {
    if (isBlank(block.blockId) || !seenIds.insert(block.blockId).second) {
      fail("Scene block ids must be non-empty and unique");
    }
    const bool dialogue = block.type == "dialogue";
    if (!dialogue && block.type != "narration") fail("Scene block type is unsupported");

    const std::size_t length = text::utf16Length(block.text);
    if (isBlank(block.text) || length > kMaxSceneBlockTextLength) fail("Scene block text is empty or too long");
    totalLength += length;
    // Reaching the limit is allowed: three blocks of 4000 units total 12000 and pass, and any
    // further non-blank block fails.
    if (totalLength > kMaxSceneTextLength) fail("Scene text exceeds 12000 characters");

    if (dialogue) {
      // Tested before the count goes up, so the twelfth dialogue block passes and the thirteenth
      // fails.
      if (dialogueBlocks >= kMaxSceneDialogueBlocks) fail("Scene exceeds 12 dialogue blocks");
      requireNonReaderSpeakerId(block.speakerId);
      if (!block.speaker || isBlank(*block.speaker)) fail("Dialogue requires speaker and supported emotion");
      ++dialogueBlocks;
      if (!block.emotion || !oneOf(kEmotions, *block.emotion)) fail("Dialogue requires speaker and supported emotion");
    } else if (block.speakerId || block.speaker || block.emotion) {
      fail("Narration cannot carry dialogue identity fields");
    }
  }

  requireValidInteraction(scene.interaction);
  return scene;
}

// Returns by value, so a temporary scene can be checked and kept without leaving a reference to a
// destroyed object.
StorySceneDto requireValidScene(StorySceneDto&& scene) {
  requireValidScene(static_cast<const StorySceneDto&>(scene));
  return std::move(scene);
}

}  // namespace talvora::core::model
