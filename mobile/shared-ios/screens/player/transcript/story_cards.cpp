/*
 * Builds the transcript's cards from two layers: ProseFrame draws the full-width card, and
 * ProseColumn pads each piece of text inside it. Scene cards repeat the inner layer for every
 * block with dividers between, while a labelled card uses it once. The string helpers decide
 * beforehand which speaker line and quotation marks a block gets.
 */
#include "mobile/shared-ios/screens/player/transcript/story_cards.hpp"

#include "mobile/shared-ios/screens/stage/ios_player_content_padding.hpp"
#include "mobile/shared-ios/theme/talvora_theme.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/material/components.hpp"
#include "platform/ui/material/text.hpp"
#include "platform/ui/material/theme.hpp"
#include "platform/ui/runtime/remember.hpp"

namespace talvora::shared::ios {

using ui::operator""_dp;

bool isDialogueBlock(std::string_view type) { return type == "dialogue"; }

// The separator needs both parts: "Mara" and "calm" give "Mara · calm", while "calm" alone gives
// "calm" without a leading dot.
std::string sceneSpeakerLine(const std::optional<std::string>& speaker, const std::optional<std::string>& emotion) {
  std::string line = speaker.value_or("");
  if (emotion) {
    if (speaker) line += " \u00B7 ";
    line += *emotion;
  }
  return line;
}

std::string quotedDialogue(std::string_view text) {
  std::string out = "\u201C";
  out += text;
  out += "\u201D";
  return out;
}

// A speaker set on a block of another type is ignored, so narration never gets a speaker line
// while the scene is being written.
std::optional<std::string> provisionalSpeakerLine(const feature::session::ProvisionalSceneBlock& block) {
  if (isDialogueBlock(block.type) && block.speaker) return block.speaker;
  return std::nullopt;
}

namespace {

// The square card that every transcript item but the plain lines sits in.
void ProseFrame(const ui::Content& content, Loc loc) {
  // The location comes from the card's caller and not from this line, so the card is identified by
  // the place that asked for it.
  ui::Card(
      {.modifier = ui::Modifier().fillMaxWidth(), .shape = ui::RectangleShape()},
      [&] { ui::Column(ui::Modifier().fillMaxWidth(), content); }, loc);
}

// The padding sits here and not on the frame, so the dividers between blocks can run across the
// whole card. The spacing applies only between a block's speaker and its text.
void ProseColumn(ui::Dp spacing, const ui::Content& content, Loc loc = Loc::current()) {
  ui::Column({.modifier = iosPlayerHorizontalContentPadding(ui::Modifier().fillMaxWidth(), 14_dp).padding(0_dp, 14_dp),
              .verticalArrangement = ui::Arrangement::spacedBy(spacing)},
             content, loc);
}

void SpeakerText(const std::string& text, Loc loc = Loc::current()) {
  ui::Text(text, {.color = ui::theme::colorScheme().primary, .style = TalvoraProseSpeaker()}, loc);
}

void ProseText(const std::string& text, Loc loc = Loc::current()) {
  ui::Text(text, {.style = TalvoraProseBody()}, loc);
}

}  // namespace

void StorySceneCard(const feature::session::StorySceneDto& scene, Loc loc) {
  ProseFrame(
      [&] {
        const std::size_t n = scene.blocks.size();
        for (std::size_t i = 0; i < n; ++i) {
          const auto& block = scene.blocks[i];
          ui::key(i, [&] {
            ProseColumn(5_dp, [&] {
              if (isDialogueBlock(block.type)) {
                SpeakerText(sceneSpeakerLine(block.speaker, block.emotion));
                ProseText(quotedDialogue(block.text));
              } else {
                ProseText(block.text);
              }
            });
            // A divider follows every block but the last: three blocks get two.
            if (i + 1 < n) ui::HorizontalDivider();
          });
        }
      },
      loc);
}

// Dialogue appears here without the quotation marks that StorySceneCard adds.
void ProvisionalSceneCard(const feature::session::SharedList<feature::session::ProvisionalSceneBlock>& blocks,
                          Loc loc) {
  ProseFrame(
      [&] {
        const std::size_t n = blocks.size();
        for (std::size_t i = 0; i < n; ++i) {
          const auto& block = blocks[i];
          // Position keys let the blocks already shown keep their identity when further ones are
          // added at the end.
          ui::key(i, [&] {
            ProseColumn(0_dp, [&] {
              if (auto speaker = provisionalSpeakerLine(block)) SpeakerText(*speaker);
              ProseText(block.text);
            });
            if (i + 1 < n) ui::HorizontalDivider();
          });
        }
      },
      loc);
}

void PlayerProseCard(const std::string& label, const std::string& text, Loc loc) {
  ProseFrame(
      [&] {
        ProseColumn(0_dp, [&] {
          SpeakerText(label);
          ProseText(text);
        });
      },
      loc);
}

}  // namespace talvora::shared::ios
