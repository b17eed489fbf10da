#pragma once
// The media player layer under the story voice and the scene video: items made from URLs,
// players that play them at a rate, end-of-item reports through the main loop, looping
// queue players for video and layers that draw a player's frames. Two engines implement
// it: GStreamer for the app, a recording fake for the call sequences in tests.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/draw/canvas.hpp"
#include "platform/ui/layout/geometry.hpp"
#include "platform/ui/runtime/composition_local.hpp"

namespace talvora::platform::media {

// The URL of a media item, or nullopt: only absolute http and https URLs with a well-formed
// authority are played, so no other handler (files, data, custom schemes) is ever opened.
std::optional<std::string> parseMediaUrl(std::string_view text);

// Only identity matters to callers: an item is compared by pointer.
class MediaItem {
 public:
  virtual ~MediaItem() = default;
};

class MediaPlayer {
 public:
  virtual ~MediaPlayer() = default;
  virtual void playImmediatelyAtRate(float rate) = 0;
  virtual void setRate(float rate) = 0;  // 0 pauses
  virtual void setVolume(float volume) = 0;
  virtual void seekToZero() = 0;  // not awaited
};

class QueuePlayer : public MediaPlayer {
 public:
  virtual void removeAllItems() = 0;
};

class PlayerLooper {
 public:
  virtual ~PlayerLooper() = default;
  virtual void disableLooping() = 0;
};

// Draws the frames of the player it is given, filling the box with the aspect kept and the
// edges cut.
class PlayerLayer {
 public:
  virtual ~PlayerLayer() = default;
  virtual void setPlayer(std::shared_ptr<QueuePlayer> player) = 0;
  // Main thread; box is the layer's frame, set anew at every layout pass.
  virtual void draw(ui::Canvas& canvas, const ui::Rect& box) = 0;
  // Called from any thread when a new frame is there.
  void setOnNewFrame(std::function<void()> fn) { onNewFrame_ = std::move(fn); }

 protected:
  void newFrame() const {
    if (onNewFrame_) onNewFrame_();
  }

 private:
  std::function<void()> onNewFrame_;
};

using EndObserverToken = std::uint64_t;

// Every call on the main thread; callbacks come through the main loop.
class MediaEngine {
 public:
  virtual ~MediaEngine() = default;
  // An item over a parsed URL (see parseMediaUrl); authorization, when given, is the value
  // of the Authorization header (an empty value is sent empty).
  virtual std::shared_ptr<MediaItem> makeItem(const std::string& url,
                                              const std::optional<std::string>& authorization) = 0;
  virtual std::shared_ptr<MediaPlayer> makePlayer(std::shared_ptr<MediaItem> item) = 0;
  // onEnd runs on the main loop each time the item has played to its end.
  virtual EndObserverToken addEndObserver(const std::shared_ptr<MediaItem>& item, std::function<void()> onEnd) = 0;
  virtual void removeEndObserver(EndObserverToken token) = 0;

  virtual std::shared_ptr<QueuePlayer> makeQueuePlayer() = 0;
  // Loops the whole item on the player.
  virtual std::shared_ptr<PlayerLooper> makeLooper(std::shared_ptr<QueuePlayer> player,
                                                   std::shared_ptr<MediaItem> templateItem) = 0;
  virtual std::unique_ptr<PlayerLayer> makePlayerLayer() = 0;
};

// The engine the media UI functions use; none makes them do nothing.
extern const ui::StaticCompositionLocal<std::shared_ptr<MediaEngine>> LocalMediaEngine;

}  // namespace talvora::platform::media
