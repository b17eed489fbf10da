/*
 * Turns one session state into the composed stage. Values are derived first (projection, bar
 * controls, clock, image address), then handed to the pieces that draw, so caption, picture and
 * buttons agree within a composition. In the picture box the call order is the paint order: layers
 * or single image, video, procedural drawing, shade, caption. Two things are remembered between
 * compositions: the address of the last image that loaded, and the bar's scroll position. Presses
 * go out through the callbacks, and the stage changes when a new state comes in.
 */
#include "mobile/shared-ios/screens/stage/ios_story_playback_stage.hpp"

#include <utility>
#include <vector>

#include "mobile/shared-ios/resources/res.hpp"
#include "mobile/shared-ios/screens/stage/ios_procedural_scene.hpp"
#include "mobile/shared-ios/screens/stage/ios_scene_media_layers.hpp"
#include "platform/image/ui/async_image.hpp"
#include "platform/media/story_video.hpp"
#include "platform/text/case.hpp"
#include "platform/text/whitespace.hpp"
#include "platform/ui/input/scroll_state.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/material/components.hpp"
#include "platform/ui/material/text.hpp"
#include "platform/ui/material/theme.hpp"
#include "platform/ui/resources/resources.hpp"
#include "platform/ui/runtime/animation.hpp"
#include "platform/ui/runtime/composer.hpp"
#include "platform/ui/runtime/remember.hpp"
#include "platform/ui/runtime/state.hpp"

namespace talvora::shared::ios {

using feature::session::SessionUiState;
using feature::session::StoryCue;
using feature::session::StoryPlaybackMode;
using feature::session::StoryPlaybackPrimaryAction;
using feature::session::StoryStageProjection;
using resources::Res;
using ui::operator""_dp;

namespace {

// The bottom shade and the bar end in the same bytes, 0B0A10, as the default of lightingTint and
// differ from it in the leading alpha byte. Change them together, or the foot of the picture and
// the bar no longer match in hue.
constexpr ui::Color kShadeMiddle(0xC8000000u);
constexpr ui::Color kShadeBottom(0xF20B0A10u);
constexpr ui::Color kSpeakerColor(0xFFCAB8FFu);
constexpr ui::Color kBarBackground(0xE60B0A10u);
// Share of the picture's height under the shade: in a picture 500 high it covers the lower 310.
constexpr float kShadeHeightFraction = 0.62f;

// The scene picture without layers: the last image that finished loading, and over it a
// new one until it has loaded (then it takes the old one's place, with no fade).
void StageImages(const std::optional<std::string>& sceneImage, ui::MutableState<std::optional<std::string>> lastShown,
                 const std::string& description) {
  // Read once, so that the list of addresses and the choice of callback below work from the same
  // value.
  const std::optional<std::string> shown = lastShown.value();
  // Holds at most two addresses, the old one first so that the new one paints over it. With "a"
  // shown and "b" wanted it is {a, b}, and {b} once "b" has loaded; with no wanted image the old
  // one stays alone.
  std::vector<std::string> urls;
  if (shown) urls.push_back(*shown);
  // An address that is already shown is not added again, since two children would then carry the
  // same key.
  if (sceneImage && sceneImage != shown) urls.push_back(*sceneImage);
  // The description belongs to the box and the images get none, so a picture made of two images
  // during a load is still described once.
  ui::Box(ui::Modifier().fillMaxSize().semantics(
              [&](ui::SemanticsConfiguration& s) { ui::contentDescription(s, description); }, true),
          [&] {
            for (const std::string& url : urls) {
              // Keyed by address, so the loaded image keeps its node when it becomes the old one.
              ui::key(url, [&] {
                // Stays empty for the image already shown, which has nothing left to record. The
                // new image's callback holds its own copies of the state handle and the address,
                // because loading can finish after this loop has ended. Until it runs the old
                // address stays stored, so a load that does not succeed leaves the old picture
                // standing.
                std::function<void(const platform::image::LoadedImage&)> onSuccess;
                if (url != shown)
                  onSuccess = [lastShown, url](const platform::image::LoadedImage&) mutable {
                    lastShown.setValue(url);
                  };
                platform::image::AsyncImage(url, std::nullopt,
                                            {.modifier = ui::Modifier().fillMaxSize(),
                                             .alignment = ui::Alignment::Center(),
                                             .contentScale = ui::ContentScale::Crop,
                                             .onSuccess = std::move(onSuccess)});
              });
            }
          });
}

// Relies on standing in the picture's box for its bottom alignment. The text grows upwards from
// there, over the shade.
void Caption(const StoryStageProjection& projection) {
  const ui::Typography& type = ui::theme::typography();
  ui::Column(
      {.modifier = ui::Modifier().fillMaxWidth().align(ui::Alignment::BottomCenter()).padding(18_dp, 18_dp),
       .verticalArrangement = ui::Arrangement::spacedBy(5_dp),
       .horizontalAlignment = ui::HorizontalAlignment::CenterHorizontally()},
      [&] {
        // The earlier line is context for the eye: its semantics are cleared so that it is not
        // read out again, and a single line with an ellipsis limits the height it takes.
        if (projection.previousCue) {
          ui::Text(projection.previousCue->text,
                   {.modifier = ui::Modifier().fillMaxWidth().clearAndSetSemantics([](auto&) {}),
                    .color = ui::Color::white().copy(0.55f),
                    .textAlign = ui::TextAlign::Center,
                    .maxLines = 1,
                    .overflow = ui::TextOverflow::Ellipsis,
                    .style = type.bodyLarge});
        }
        // Leaves this content lambda alone; an earlier line composed above stays on screen.
        if (!projection.activeCue) return;
        const StoryCue& cue = *projection.activeCue;
        // A speaker of nothing but white space counts as none; otherwise the caption would get an
        // empty name line and an announcement starting with a bare colon.
        const bool hasSpeaker =
            cue.speaker && !platform::text::isBlank(*cue.speaker, platform::text::kUnicodeWhiteSpace);
        // A told cue is announced as one phrase, such as "Mira: Come in.", replacing the semantics
        // of the texts inside. A provisional cue changes while it streams, so there the live
        // region is the short notice below and not the growing sentence.
        ui::Modifier column = ui::Modifier().fillMaxWidth();
        if (!projection.provisional) {
          column = column.clearAndSetSemantics([&](ui::SemanticsConfiguration& s) {
            ui::liveRegion(s, ui::LiveRegion::Polite);
            ui::contentDescription(s, hasSpeaker ? *cue.speaker + ": " + cue.text : cue.text);
          });
        }
        ui::Column({.modifier = column, .horizontalAlignment = ui::HorizontalAlignment::CenterHorizontally()}, [&] {
          if (projection.provisional) {
            ui::Text(ui::stringResource(Res::string::player_story_being_written()),
                     {.modifier = ui::Modifier().semantics(
                          [](ui::SemanticsConfiguration& s) { ui::liveRegion(s, ui::LiveRegion::Polite); }),
                      .color = ui::Color::white().copy(0.7f),
                      .style = type.labelSmall});
          }
          // Upper case is for display; the announcement of a told cue keeps the speaker's own
          // spelling.
          if (hasSpeaker) {
            ui::Text(platform::text::toUpperUnicode(*cue.speaker),
                     {.color = kSpeakerColor, .fontWeight = ui::FontWeight::Bold(), .style = type.labelMedium});
          }
          ui::Text(cue.text, {.color = ui::Color::white(),
                              .fontWeight = ui::FontWeight::SemiBold(),
                              .textAlign = ui::TextAlign::Center,
                              .style = type.titleLarge});
        });
      });
}

// A text button whose one text is white in the button's own style; the text is its label.
void BarTextButton(const std::string& text, bool enabled, std::function<void()> onClick,
                   ui::Loc loc = ui::Loc::current()) {
  // The default argument is evaluated where this function is called, so passing loc on gives the
  // buttons the positions of their calls instead of this one shared line.
  ui::TextButton(
      std::move(onClick), {.enabled = enabled},
      [&] { ui::Text(text, {.color = ui::Color::white(), .style = ui::theme::typography().labelLarge}); }, loc);
}

}  // namespace

// turnControls and transcriptSheet may be empty and are tested before use. onSpeedChange and
// onModeChange are called without a test when their buttons are pressed, so they must hold a
// function.
void IosStoryPlaybackStage(const SessionUiState& state, std::function<void()> onPausePlayback,
                           std::function<void()> onResumePlayback, std::function<void()> onPreviousCue,
                           std::function<void()> onNextCue, std::function<void(float)> onSpeedChange,
                           std::function<void(StoryPlaybackMode)> onModeChange, bool speedAndModeEnabled,
                           bool audioControlsEnabled, bool audioOn, std::function<void()> onAudioControls,
                           std::function<void()> onOpenTranscript, std::function<void()> onCloseTranscript,
                           std::function<void()> onSkipScene, ui::Modifier layout, StageTranscriptSheet transcriptSheet,
                           std::function<void()> turnControls, Loc loc) {
  ui::group(
      [&] {
        const auto& playback = state.playback;
        const auto& scene = state.media.scene.get();
        const auto& audio = state.media.turnAudio;
        // Made before the bar, which needs to know whether the caption is provisional in order to
        // disable its playback buttons.
        const StoryStageProjection projection = stageProjection(state);
        const StageBarControls bar = stageBarControls(state, projection);
        const std::int64_t clock = stageClockMs(state);
        // An open transcript holds the picture without touching the paused flag, so closing it
        // returns to whatever the playback was doing.
        const bool playing = !playback.paused && !playback.completed && !playback.transcriptOpen;
        // Goes to the image layers, which then stand in their neutral position; the video and the
        // procedural drawing are given playing instead.
        const bool motion = playing && !ui::LocalReduceMotion.current();
        const std::optional<std::string> sceneImage = stageSceneImage(state);
        const std::string storyLabel = ui::stringResource(Res::string::player_speaker_story());

        // Remembered outside the branches below, so the last image survives a spell of layered
        // scenes and is there when a single image is wanted again.
        auto& lastShownImage = ui::remember([] { return ui::mutableStateOf(std::optional<std::string>()); });
        ui::ScrollState& barScroll = ui::rememberScrollState();

        // The picture takes what the turn controls and the bar leave: the bar stays at the
        // bottom whatever appears above it.
        ui::Column({.modifier = layout.background(lightingTint(scene.lighting))}, [&] {
          ui::Box(ui::Modifier().weight(1).fillMaxWidth(), [&] {
            // Layers take precedence over the single image. The second branch also runs without a
            // scene image as long as one was shown before, which keeps the picture from going
            // empty between scenes.
            if (!scene.layers.empty()) {
              IosSceneMediaLayers(scene.layers, clock, motion, storyLabel, ui::Modifier().fillMaxSize());
            } else if (lastShownImage.value() || sceneImage) {
              StageImages(sceneImage, lastShownImage, storyLabel);
            }
            platform::media::PlatformStoryVideo(audio.videoUrl, playing, ui::Modifier().fillMaxSize());
            if (scene.procedural) {
              // The environment is asked for when nothing else supplies a background; a video
              // address alone is enough to turn it off.
              const bool showEnvironment = scene.layers.empty() && !sceneImage && !audio.videoUrl;
              IosProceduralScene(*scene.procedural, clock, playing, showEnvironment, ui::Modifier().fillMaxSize());
            }
            // Placed after the picture's parts and before the caption, so it darkens what lies
            // behind the text and not the text.
            ui::Box(
                ui::Modifier()
                    .fillMaxWidth()
                    .fillMaxHeight(kShadeHeightFraction)
                    .align(ui::Alignment::BottomCenter())
                    .background(ui::Brush::verticalGradient({ui::Color::transparent(), kShadeMiddle, kShadeBottom})));
            Caption(projection);
          });
          // Without turn controls no surface is composed, so no empty strip parts the picture from
          // the bar.
          if (turnControls) {
            ui::Surface({.modifier = ui::Modifier().fillMaxWidth(), .shape = ui::RectangleShape()},
                        [&] { ui::Column(ui::Modifier().fillMaxWidth(), [&] { turnControls(); }); });
          }

          // The order of modifiers matters: the background comes before the scroll and stays put
          // across the full width, while the padding after it moves with the buttons. On a narrow
          // screen the last buttons are reached by scrolling.
          ui::Row({.modifier = ui::Modifier()
                                   .fillMaxWidth()
                                   .background(kBarBackground)
                                   .horizontalScroll(barScroll)
                                   .padding(6_dp, 4_dp),
                   .horizontalArrangement = ui::Arrangement::spacedBy(2_dp),
                   .verticalAlignment = ui::VerticalAlignment::CenterVertically()},
                  [&] {
                    // Glyph, label and callback of the main button all follow this one value, so
                    // they cannot disagree.
                    const bool resume = bar.playback.primaryAction == StoryPlaybackPrimaryAction::Resume;
                    IosCueButton("‹", ui::stringResource(Res::string::player_previous()), bar.previousEnabled,
                                 onPreviousCue);
                    IosCueButton(resume ? "▶" : "Ⅱ",
                                 ui::stringResource(resume ? Res::string::player_play() : Res::string::player_pause()),
                                 bar.playPauseEnabled, resume ? onResumePlayback : onPausePlayback);
                    IosCueButton("›", ui::stringResource(Res::string::player_next()), bar.nextEnabled, onNextCue);
                    // audioOn chooses the glyph; label and action are the same in both cases.
                    IosCueButton(audioOn ? "🔊" : "🔇", ui::stringResource(Res::string::session_audio_controls()),
                                 audioControlsEnabled, onAudioControls);
                    // The button shows the current speed and asks for the next: at 1 a press
                    // passes 1.25. The next speed is fixed at composition, so a second press
                    // before a new state arrives asks for 1.25 again.
                    const float speed = playback.preferences.speed;
                    BarTextButton(ui::stringResource(Res::string::player_speed(), playbackSpeedText(speed)),
                                  speedAndModeEnabled,
                                  [onSpeedChange, next = nextPlaybackSpeed(speed)] { onSpeedChange(next); });
                    // The label names the mode in force and a press asks for the other one. A mode
                    // other than AdaptiveAuto is labelled manual and leads back to AdaptiveAuto.
                    const bool automatic = playback.preferences.mode == StoryPlaybackMode::AdaptiveAuto;
                    BarTextButton(
                        ui::stringResource(automatic ? Res::string::player_automatic() : Res::string::player_manual()),
                        speedAndModeEnabled, [onModeChange, automatic] {
                          onModeChange(automatic ? StoryPlaybackMode::TapToAdvance : StoryPlaybackMode::AdaptiveAuto);
                        });
                    // Stays enabled while a scene is being written, when the previous, play and
                    // next buttons are not.
                    IosCueButton("☰", ui::stringResource(Res::string::player_transcript()), true, onOpenTranscript);
                    IosCueButton("…", ui::stringResource(Res::string::player_skip_scene()), bar.nextEnabled,
                                 onSkipScene);
                  });
        });

        // A sibling of the column, not a child, so it takes no room from the picture or the bar.
        // The sheet is empty by default, and calling an empty function would throw.
        if (playback.transcriptOpen && transcriptSheet) transcriptSheet(state, onCloseTranscript);
      },
      loc);
}

}  // namespace talvora::shared::ios
