#include "platform/media/story_voice.hpp"

#include <algorithm>
#include <memory>
#include <sstream>
#include <tuple>

#include <boost/asio/post.hpp>

#include "platform/media/media_engine.hpp"
#include "platform/ui/runtime/effects.hpp"
#include "platform/ui/runtime/remember.hpp"

namespace talvora::platform::media {

std::string toString(const StoryVoiceReplayRequest& r) {
  return "StoryVoiceReplayRequest(id=" + std::to_string(r.id) + ", blockId=" + r.blockId + ")";
}

std::ostream& operator<<(std::ostream& os, const StoryVoiceReplayRequest& r) { return os << toString(r); }

namespace {

using ItemPtr = std::shared_ptr<MediaItem>;
using PlayerPtr = std::shared_ptr<MediaPlayer>;

struct Made {
  ItemPtr item;
  PlayerPtr player;
};

}  // namespace

void StoryVoice(StoryVoiceParams p, std::source_location loc) {
  ui::Composer& c = ui::currentComposer();
  c.startGroup(ui::keyOf(loc));
  const std::shared_ptr<MediaEngine> engine = LocalMediaEngine.current();
  const std::optional<std::string> url = p.line ? std::optional(p.line->url) : std::nullopt;
  const std::optional<std::string> blockId = p.line ? std::optional(p.line->blockId) : std::nullopt;

  // Item: made again only for another URL or authorization (or engine).
  const ItemPtr item = ui::remember(std::tuple(engine, url, p.authorization), [&]() -> ItemPtr {
    if (!engine || !url) return nullptr;
    const auto parsed = parseMediaUrl(*url);
    if (!parsed) return nullptr;
    return engine->makeItem(*parsed, p.authorization);
  });
  // Player: one per item, never handed another.
  const PlayerPtr player = ui::remember(item, [&]() -> PlayerPtr { return item ? engine->makePlayer(item) : nullptr; });

  // End registration; the block id in force at registration is the one reported.
  ui::DisposableEffect(std::tuple(player, item, blockId), [engine, player, item, blockId, onEnded = p.onEnded] {
    std::optional<EndObserverToken> token;
    if (item && blockId) {
      token = engine->addEndObserver(item, [onEnded, b = *blockId] {
        if (onEnded) onEnded(b);
      });
    }
    return ui::onDispose([engine, player, token] {
      if (player) player->setRate(0.0f);
      if (token) engine->removeEndObserver(*token);
    });
  });

  // A line whose URL is refused has nothing to play: it ends at once (once per line and
  // authorization), so whoever waits for its end is not held up.
  auto& refusedReported =
      ui::remember(std::tuple(url, p.authorization, blockId), [] { return std::make_shared<bool>(false); });
  const bool refused = p.line && !item && engine;

  // Play.
  ui::LaunchedEffect(std::tuple(player, p.playing, p.rate, blockId),
                     [player, playing = p.playing, rate = p.rate, blockId, refused, flag = refusedReported,
                      onStarted = p.onStarted, onEnded = p.onEnded]() -> async::Task<void> {
                       if (player && blockId) {
                         if (playing) {
                           player->playImmediatelyAtRate(rate);
                           if (onStarted) onStarted(*blockId);
                         } else {
                           player->setRate(0.0f);
                         }
                       } else if (refused && playing && blockId && !*flag) {
                         *flag = true;
                         if (onEnded) onEnded(*blockId);
                       }
                       co_return;
                     });

  // Volume.
  ui::LaunchedEffect(std::tuple(player, p.volume), [player, volume = p.volume]() -> async::Task<void> {
    // Not a number counts as silence.
    if (player) player->setVolume(volume > 0.0f ? std::min(volume, 1.0f) : 0.0f);
    co_return;
  });

  // Replay: only for the current line's block; any other request stays pending.
  ui::LaunchedEffect(std::tuple(player, blockId, p.replayRequest),
                     [player, blockId, request = p.replayRequest, rate = p.rate, onStarted = p.onStarted,
                      onHandled = p.onReplayHandled]() -> async::Task<void> {
                       if (request && player && blockId && request->blockId == *blockId) {
                         player->seekToZero();
                         player->playImmediatelyAtRate(rate);
                         if (onStarted) onStarted(*blockId);
                         if (onHandled) onHandled(request->id);
                       }
                       co_return;
                     });
  c.endGroup();
}

}  // namespace talvora::platform::media
