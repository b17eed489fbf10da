/*
 * Builds a muted player and looper for a URL, starts or pauses them, and hosts a view that draws
 * their frames. The pair is remembered by engine and URL, and the effects and the view all work on
 * that one pair. A change of playing therefore reaches the existing player, while a new URL builds
 * a new pair and the old one is shut down by its own cleanup.
 */
#include "platform/media/story_video.hpp"

#include <tuple>

#include "platform/text/whitespace.hpp"
#include "platform/ui/runtime/effects.hpp"
#include "platform/ui/runtime/remember.hpp"

namespace talvora::platform::media {

std::ostream& operator<<(std::ostream& os, const StoryVideoPlayback& p) {
  return os << "StoryVideoPlayback(player=" << p.player.get() << ", looper=" << p.looper.get() << ")";
}

// The layer must not be null. Its callback captures this, so the view has to stay at one address
// while the layer can report frames.
StoryVideoView::StoryVideoView(std::unique_ptr<PlayerLayer> layer) : layer_(std::move(layer)) {
  layer_->setOnNewFrame([this] { invalidate(); });
}

void StoryVideoView::draw(ui::Canvas& canvas, const ui::Rect& box) {
  // The host clips to the box; the layer's frame is the box at every pass.
  layer_->draw(canvas, box);
}

void PlatformStoryVideo(const std::optional<std::string>& url, bool playing, ui::Modifier modifier,
                        std::source_location loc) {
  ui::Composer& c = ui::currentComposer();
  // Must be matched by endGroup, which is why a missing playback skips the view below instead of
  // returning early.
  c.startGroup(ui::keyOf(loc));
  const std::shared_ptr<MediaEngine> engine = LocalMediaEngine.current();

  // A refused URL is remembered as nullopt too, so it is not parsed again until the engine or URL
  // changes.
  const std::optional<StoryVideoPlayback> playback =
      ui::remember(std::tuple(engine, url), [&]() -> std::optional<StoryVideoPlayback> {
        if (!engine || !url || text::isBlank(*url, text::kUnicodeWhiteSpace)) return std::nullopt;
        const auto parsed = parseMediaUrl(*url);
        if (!parsed) return std::nullopt;
        auto item = engine->makeItem(*parsed, std::nullopt);
        auto player = engine->makeQueuePlayer();
        player->setVolume(0.0f);  // silenced by volume, not by a muted flag
        auto looper = engine->makeLooper(player, std::move(item));
        return StoryVideoPlayback{std::move(player), std::move(looper)};
      });

  // The cleanup holds its own copy of the pair, so it stops the old player even after playback
  // names a new one. Looping is switched off before the queue is emptied, so the looper is no
  // longer at work on a queue being cleared.
  ui::DisposableEffect(playback, [playback] {
    return ui::onDispose([playback] {
      if (!playback) return;
      playback->looper->disableLooping();
      playback->player->setRate(0.0f);
      playback->player->removeAllItems();
    });
  });

  // Keyed by the pair as well as playing, so a pair made while playing is already true is started
  // too.
  ui::LaunchedEffect(std::tuple(playback, playing), [playback, playing]() -> async::Task<void> {
    if (playback) {
      if (playing) {
        playback->player->playImmediatelyAtRate(1.0f);
      } else {
        playback->player->setRate(0.0f);
      }
    }
    co_return;
  });

  if (playback) {
    const std::shared_ptr<QueuePlayer> player = playback->player;
    ui::NativeViewHost<StoryVideoView>(*playback,
                                       {.modifier = std::move(modifier),
                                        .factory =
                                            [engine, player] {
                                              auto view = std::make_unique<StoryVideoView>(engine->makePlayerLayer());
                                              view->playerLayer().setPlayer(player);
                                              return view;
                                            },
                                        .update = [player](StoryVideoView& v) { v.playerLayer().setPlayer(player); },
                                        .release = [](StoryVideoView& v) { v.playerLayer().setPlayer(nullptr); }});
  }
  c.endGroup();
}

}  // namespace talvora::platform::media
