#pragma once
// The media engine over GStreamer. Media bytes come through our own HTTP client, so the
// Authorization rule and the redirect rule are ours (see authorizationFor); GStreamer only
// decodes what it is fed and never opens a URL itself. GStreamer itself is loaded on a
// worker when the first item is made (see gst_library.hpp); until then it is not mapped.

#include <memory>
#include <string>

#include "platform/async/task.hpp"
#include "platform/http/http_client.hpp"
#include "platform/media/media_engine.hpp"

namespace talvora::platform::media {

struct GstMediaEngineOptions {
  std::string apiBaseUrl;  // the origin the Authorization value belongs to
  // A GStreamer bin description for the sound ("fakesink sync=true" in tests); empty: the
  // desktop's default output.
  std::string audioSink;
  std::size_t maxMediaBytes = 64u << 20;  // a larger answer fails the item
  int maxRedirects = 5;
  // Where GStreamer's libraries are opened from, when media first plays; empty: the
  // loader's search path. Without them every item fails.
  std::string libraryDirectory;
};

class GstMediaEngine final : public MediaEngine {
 public:
  // mainLoop: where reports and HTTP completions run; http: sends the media requests.
  GstMediaEngine(async::Executor mainLoop, std::shared_ptr<http::HttpClient> http, GstMediaEngineOptions options);
  ~GstMediaEngine() override;

  std::shared_ptr<MediaItem> makeItem(const std::string& url, const std::optional<std::string>& authorization) override;
  std::shared_ptr<MediaPlayer> makePlayer(std::shared_ptr<MediaItem> item) override;
  EndObserverToken addEndObserver(const std::shared_ptr<MediaItem>& item, std::function<void()> onEnd) override;
  void removeEndObserver(EndObserverToken token) override;
  std::shared_ptr<QueuePlayer> makeQueuePlayer() override;
  std::shared_ptr<PlayerLooper> makeLooper(std::shared_ptr<QueuePlayer> player,
                                           std::shared_ptr<MediaItem> templateItem) override;
  std::unique_ptr<PlayerLayer> makePlayerLayer() override;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace talvora::platform::media
