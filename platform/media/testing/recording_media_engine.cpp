/*
 * Stands in for a media engine by turning calls on it and its objects into lines of text, without
 * playing anything. Objects get numbered names tied to their addresses, so a line can say which
 * player, item or layer was involved. finish imitates the end of an item by posting its observers'
 * callbacks to the main loop, and take hands over the collected lines and starts afresh.
 */
#include "platform/media/testing/recording_media_engine.hpp"

#include <boost/asio/post.hpp>

namespace talvora::platform::media::testing {

namespace {

// std::to_string writes six decimals, which are trimmed: 0.5 goes from "0.500000" to "0.5", and 1
// from "1.000000" through "1." to "1". The decimal point stops the loop, so 100 keeps its own
// zeros.
std::string num(float v) {
  std::string s = std::to_string(v);
  while (s.size() > 1 && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

struct Item final : MediaItem {};

class Player final : public QueuePlayer {
 public:
  Player(RecordingMediaEngine& e, std::string n) : engine(e), name(std::move(n)) {}
  void playImmediatelyAtRate(float rate) override { engine.note(name + " playImmediatelyAtRate " + num(rate)); }
  void setRate(float rate) override { engine.note(name + " setRate " + num(rate)); }
  void setVolume(float volume) override { engine.note(name + " setVolume " + num(volume)); }
  void seekToZero() override { engine.note(name + " seekToZero"); }
  void removeAllItems() override { engine.note(name + " removeAllItems"); }
  // A plain reference, so the engine must outlive the players it made; the same holds for loopers
  // and layers.
  RecordingMediaEngine& engine;
  std::string name;
};

class Looper final : public PlayerLooper {
 public:
  Looper(RecordingMediaEngine& e, std::string n) : engine(e), name(std::move(n)) {}
  void disableLooping() override { engine.note(name + " disableLooping"); }
  RecordingMediaEngine& engine;
  std::string name;
};

class Layer final : public PlayerLayer {
 public:
  Layer(RecordingMediaEngine& e, std::string n) : engine(e), name(std::move(n)) {}
  void setPlayer(std::shared_ptr<QueuePlayer> player) override {
    // A null player is logged as "nil", which differs from the "?" that nameOf gives for an
    // unknown object.
    engine.note(name + " setPlayer " + (player ? engine.nameOf(player.get()) : "nil"));
  }
  void draw(ui::Canvas&, const ui::Rect& box) override {
    engine.note(name + " draw " + num(box.width()) + "x" + num(box.height()));
  }
  RecordingMediaEngine& engine;
  std::string name;
};

}  // namespace

// Counts separately for each kind, starting at 1, so the first two items are "item1" and "item2".
// Names are keyed by address, and a later object at a reused address replaces the earlier entry.
std::string RecordingMediaEngine::name(const std::string& kind, const void* object) {
  std::string n = kind + std::to_string(++counters_[kind]);
  names_[object] = n;
  return n;
}

std::string RecordingMediaEngine::nameOf(const void* object) const {
  auto it = names_.find(object);
  return it == names_.end() ? "?" : it->second;
}

std::shared_ptr<MediaItem> RecordingMediaEngine::makeItem(const std::string& url,
                                                          const std::optional<std::string>& authorization) {
  auto item = std::make_shared<Item>();
  const std::string n = name("item", item.get());
  // No authorization and an empty one stay distinct: the first logs options=nil, the second
  // Authorization="".
  note(n + " " + url + (authorization ? " Authorization=\"" + *authorization + "\"" : " options=nil"));
  return item;
}

std::shared_ptr<MediaPlayer> RecordingMediaEngine::makePlayer(std::shared_ptr<MediaItem> item) {
  // Created with an empty name because the name is registered under the object's address, which
  // exists only after construction.
  auto player = std::make_shared<Player>(*this, "");
  player->name = name("player", player.get());
  note(player->name + " " + nameOf(item.get()));
  return player;
}

EndObserverToken RecordingMediaEngine::addEndObserver(const std::shared_ptr<MediaItem>& item,
                                                      std::function<void()> onEnd) {
  const EndObserverToken token = nextToken_++;
  // Stores the item's name rather than the item, so an observer does not keep its item alive. The
  // callback sits in a shared_ptr so that finish can refer to it weakly.
  observers_[token] = {nameOf(item.get()), std::make_shared<std::function<void()>>(std::move(onEnd))};
  note("addObserver" + std::to_string(token) + " " + nameOf(item.get()));
  return token;
}

// Erasing the entry drops the stored callback, so an end already posted but not yet run finds
// nothing to call. The removal is noted even when the token is unknown.
void RecordingMediaEngine::removeEndObserver(EndObserverToken token) {
  observers_.erase(token);
  note("removeObserver" + std::to_string(token));
}

std::shared_ptr<QueuePlayer> RecordingMediaEngine::makeQueuePlayer() {
  auto player = std::make_shared<Player>(*this, "");
  player->name = name("queuePlayer", player.get());
  note(player->name);
  return player;
}

std::shared_ptr<PlayerLooper> RecordingMediaEngine::makeLooper(std::shared_ptr<QueuePlayer> player,
                                                               std::shared_ptr<MediaItem> templateItem) {
  auto looper = std::make_shared<Looper>(*this, "");
  looper->name = name("looper", looper.get());
  note(looper->name + " " + nameOf(player.get()) + " " + nameOf(templateItem.get()));
  return looper;
}

std::unique_ptr<PlayerLayer> RecordingMediaEngine::makePlayerLayer() {
  auto layer = std::make_unique<Layer>(*this, "");
  layer->name = name("layer", layer.get());
  note(layer->name);
  return layer;
}

// Callbacks are posted, not run inside the loop, so one that adds or removes observers cannot
// disturb the iteration.
void RecordingMediaEngine::finish(const std::string& itemName) {
  for (const auto& [token, o] : observers_) {
    if (o.item != itemName) continue;
    std::weak_ptr<std::function<void()>> weak = o.onEnd;
    boost::asio::post(mainLoop_, [weak] {
      if (auto fn = weak.lock()) (*fn)();
    });
  }
}

std::vector<std::string> RecordingMediaEngine::take() {
  std::vector<std::string> out;
  // The swap leaves calls_ empty, so the next take returns just what was noted since this one.
  out.swap(calls_);
  return out;
}

}  // namespace talvora::platform::media::testing
