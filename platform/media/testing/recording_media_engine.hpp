#pragma once
// A media engine that plays nothing and writes down every call, in order, as one line each
// ("player1 playImmediatelyAtRate 1.5"), so tests can compare whole call sequences.

#include <map>
#include <string>
#include <vector>

#include "platform/async/task.hpp"
#include "platform/media/media_engine.hpp"

namespace talvora::platform::media::testing {

class RecordingMediaEngine final : public MediaEngine, public std::enable_shared_from_this<RecordingMediaEngine> {
 public:
  explicit RecordingMediaEngine(async::Executor mainLoop) : mainLoop_(std::move(mainLoop)) {}

  std::shared_ptr<MediaItem> makeItem(const std::string& url, const std::optional<std::string>& authorization) override;
  std::shared_ptr<MediaPlayer> makePlayer(std::shared_ptr<MediaItem> item) override;
  EndObserverToken addEndObserver(const std::shared_ptr<MediaItem>& item, std::function<void()> onEnd) override;
  void removeEndObserver(EndObserverToken token) override;
  std::shared_ptr<QueuePlayer> makeQueuePlayer() override;
  std::shared_ptr<PlayerLooper> makeLooper(std::shared_ptr<QueuePlayer> player,
                                           std::shared_ptr<MediaItem> templateItem) override;
  std::unique_ptr<PlayerLayer> makePlayerLayer() override;

  // The item has played to its end: its observers are told through the main loop.
  void finish(const std::string& itemName);
  // Adds a line of the caller's own (a callback it saw) to the same record.
  void note(std::string line) { calls_.push_back(std::move(line)); }

  const std::vector<std::string>& calls() const { return calls_; }
  // The calls since the last take, and forgets them.
  std::vector<std::string> take();
  std::string nameOf(const void* object) const;

 private:
  std::vector<std::string> calls_;
  std::string name(const std::string& kind, const void* object);
  async::Executor mainLoop_;
  std::map<const void*, std::string> names_;
  std::map<std::string, int> counters_;
  struct Observer {
    std::string item;
    std::shared_ptr<std::function<void()>> onEnd;
  };
  std::map<EndObserverToken, Observer> observers_;
  EndObserverToken nextToken_ = 1;
};

}  // namespace talvora::platform::media::testing
