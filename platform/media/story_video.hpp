#pragma once
// The scene video: a silent, endlessly looping picture that fills the box its host gives it.

#include <memory>
#include <optional>
#include <ostream>
#include <source_location>
#include <string>

#include "platform/media/media_engine.hpp"
#include "platform/ui/layout/modifier.hpp"
#include "platform/ui/layout/native_view_host.hpp"

namespace talvora::platform::media {

// The playing pair of one video, compared by the identity of its objects.
struct StoryVideoPlayback {
  std::shared_ptr<QueuePlayer> player;  // volume 0
  std::shared_ptr<PlayerLooper> looper;
  bool operator==(const StoryVideoPlayback&) const = default;
};
std::ostream& operator<<(std::ostream& os, const StoryVideoPlayback& p);

// The hosted view: its layer draws the player's frames over the whole box, aspect kept.
class StoryVideoView final : public ui::NativeView {
 public:
  explicit StoryVideoView(std::unique_ptr<PlayerLayer> layer);
  PlayerLayer& playerLayer() { return *layer_; }
  void draw(ui::Canvas& canvas, const ui::Rect& box) override;

 private:
  std::unique_ptr<PlayerLayer> layer_;
};

// Call on every update of the stage. No URL, a blank one or one that is refused shows
// nothing. The video always runs at normal speed and never makes a sound.
void PlatformStoryVideo(const std::optional<std::string>& url, bool playing, ui::Modifier modifier = {},
                        std::source_location loc = std::source_location::current());

}  // namespace talvora::platform::media
