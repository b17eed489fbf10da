/*
 * Plays media by downloading the whole body into memory and feeding it to a GStreamer playbin
 * through an appsrc. An item fetches its bytes once, and a player builds its pipeline when both
 * the bytes and the library are there. Control state lives on the main loop without locks, and bus
 * messages are posted there. Streaming threads touch the feed and the latest frame, each under its
 * own mutex. A layer is told of new frames and paints the latest one it has picked.
 */
#include "platform/media/gst_media_engine.hpp"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <boost/asio/post.hpp>

#include "platform/async/cancellation.hpp"
#include "platform/async/job.hpp"
#include "platform/async/worker_pool.hpp"
#include "platform/http/url.hpp"
#include "platform/media/authorization_policy.hpp"
#include "platform/media/gst_library.hpp"
#include "platform/ui/draw/damage.hpp"

namespace talvora::platform::media {

// State common to the engine, its items and its players, which hold it by shared_ptr so that it
// can outlast the engine. It has no lock and belongs to the main loop.
struct GstMediaEngine::Shared {
  async::Executor main;
  std::shared_ptr<http::HttpClient> http;
  GstMediaEngineOptions options;

  struct Observer {
    // Compared by address and not dereferenced, so an observer does not keep its item alive.
    const MediaItem* item;
    std::shared_ptr<std::function<void()>> onEnd;
    bool told = false;  // for the current end of the item
  };
  std::map<EndObserverToken, Observer> observers;
  EndObserverToken nextToken = 1;

  // The item is at its end (or failed): each observer that has not heard of this end yet
  // is told once, through the main loop.
  void tellEnded(const MediaItem* item) {
    // Posting instead of calling lets an observer add or remove observers without disturbing this
    // loop.
    for (auto& [token, o] : observers) {
      if (o.item != item || o.told) continue;
      o.told = true;
      // The observers map holds the one lasting reference, so removing an observer also cancels a
      // call already posted for it.
      std::weak_ptr<std::function<void()>> weak = o.onEnd;
      boost::asio::post(main, [weak] {
        if (auto fn = weak.lock()) (*fn)();
      });
    }
  }
  // Makes the observers of the item ready to hear of its next end, once it has been sent back to
  // the start.
  void rewound(const MediaItem* item) {
    for (auto& [token, o] : observers) {
      if (o.item == item) o.told = false;
    }
  }

  // GStreamer, loaded on a worker from the first item on, while its bytes download; null
  // once loading has failed.
  enum class Library { Idle, Loading, Ended };
  Library library = Library::Idle;
  std::shared_ptr<const GstLibrary> gst;
  std::vector<std::function<void()>> waitingForLibrary;

  // Needs the owning pointer because the coroutine must keep this state alive while the worker
  // loads. Calls after the first do nothing.
  void loadLibrary(const std::shared_ptr<Shared>& self) {
    if (library != Library::Idle) return;
    library = Library::Loading;
    async::launch(main, loadOnWorker(self));
  }
  // then runs on the main loop once loading has ended, either way.
  void withLibrary(const std::shared_ptr<Shared>& self, std::function<void()> then) {
    // The callback also runs when loading failed, so it has to check gst for null, as
    // GstPlayer::build does.
    if (library == Library::Ended) {
      then();
      return;
    }
    waitingForLibrary.push_back(std::move(then));
    loadLibrary(self);
  }

 private:
  static async::Task<void> loadOnWorker(std::shared_ptr<Shared> self) {
    // Named first: two-step await (platform/async/task.hpp).
    const auto load = [directory = self->options.libraryDirectory] { return loadGstreamer(directory); };
    try {
      self->gst = co_await async::onWorker(async::defaultWorkerPool(), load);
    } catch (const std::exception& e) {
      if (async::isCancellation(e)) throw;
    }
    // Set before the callbacks run, so one that calls withLibrary again is served at once. The
    // list is emptied first, so nothing is added to it while it is walked.
    self->library = Library::Ended;
    auto waiting = std::exchange(self->waitingForLibrary, {});
    for (auto& fn : waiting) fn();
  }
};

namespace {

using Shared = GstMediaEngine::Shared;

// An item loads its bytes once, through our HTTP client, for every player that wants them.
class GstItem final : public MediaItem, public std::enable_shared_from_this<GstItem> {
 public:
  // Goes from Idle through Loading to Ready or Failed. A player whose pipeline fails also sets
  // Failed, even after Ready, and a failed item is not fetched again.
  enum class Status { Idle, Loading, Ready, Failed };
  GstItem(std::shared_ptr<Shared> s, std::string u, std::optional<std::string> a)
      : shared(std::move(s)), url(std::move(u)), authorization(std::move(a)) {}

  // then runs on the main loop once the bytes are there (not when the load fails).
  void load(std::function<void()> then) {
    if (status == Status::Ready) {
      then();
      return;
    }
    waiting.push_back(std::move(then));
    if (status != Status::Idle) return;
    // Changed before the launch, so a second player asking meanwhile joins the waiting list
    // instead of starting another download.
    status = Status::Loading;
    async::launch(shared->main, fetch(shared_from_this()));
  }

  bool failed() const { return status == Status::Failed; }

  std::shared_ptr<Shared> shared;
  std::string url;
  std::optional<std::string> authorization;
  Status status = Status::Idle;
  // Constant once set and shared with each player's feed, so streaming threads read it without
  // copying the media.
  std::shared_ptr<const std::string> bytes;
  std::vector<std::function<void()>> waiting;

 private:
  // Holding the item by shared_ptr keeps it alive until the download has ended, even if its
  // players have let go.
  static async::Task<void> fetch(std::shared_ptr<GstItem> self) {
    auto bytes = co_await download(self->shared, self->url, self->authorization);
    if (bytes) {
      self->bytes = std::make_shared<const std::string>(std::move(*bytes));
      // The bytes and the status are in place before the callbacks run, since those may build a
      // pipeline from them.
      self->status = Status::Ready;
      auto waiting = std::exchange(self->waiting, {});
      for (auto& fn : waiting) fn();
    } else {
      self->status = Status::Failed;
      self->waiting.clear();
      self->shared->tellEnded(self.get());
    }
  }

  // The body of the media, following redirects ourselves: Authorization is decided anew at
  // every hop, so it never reaches another origin. Nothing on any failure.
  static async::Task<std::optional<std::string>> download(std::shared_ptr<Shared> shared, std::string url,
                                                          std::optional<std::string> authorization) {
    try {
      // hop counts the redirects followed so far. With maxRedirects 2, the redirects at hops 0 and
      // 1 are followed and one at hop 2 gives nothing.
      for (int hop = 0;; ++hop) {
        http::HttpRequest request;
        request.method = http::HttpMethod::Get;
        request.url = url;
        if (auto value = authorizationFor(url, shared->options.apiBaseUrl, authorization)) {
          request.headers.set("Authorization", std::move(*value));
        }
        http::HttpResponse response = co_await shared->http->send(std::move(request));
        const int status = response.status();
        if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
          const auto location = response.headers().get("Location");
          response.release();
          if (!location || hop >= shared->options.maxRedirects) co_return std::nullopt;
          // A relative Location is resolved against the address of this hop, not the first one,
          // and the result must pass parseMediaUrl before it is requested.
          auto next = parseMediaUrl(http::resolveUrl(url, *location));
          if (!next) co_return std::nullopt;
          url = std::move(*next);
          continue;
        }
        if (status < 200 || status > 299) {
          response.release();
          co_return std::nullopt;
        }
        std::string body;
        while (true) {
          auto chunk = co_await response.readChunk();
          if (!chunk) break;
          // Checked before appending, so the body does not grow past the limit: with a limit of
          // 100 and 90 bytes held, a chunk of 10 is kept and a chunk of 11 gives the download up.
          if (body.size() + chunk->size() > shared->options.maxMediaBytes) {
            response.release();
            co_return std::nullopt;
          }
          body += *chunk;
        }
        co_return body;
      }
    } catch (const std::exception& e) {
      // Cancellation has to reach whoever cancelled; other errors become an empty result, which
      // fetch turns into Failed.
      if (async::isCancellation(e)) throw;
    }
    co_return std::nullopt;
  }
};

// The bytes playbin reads through its appsrc, by offset.
struct Feed {
  const GstLibrary* gst;
  std::shared_ptr<const std::string> bytes;
  // Guards the offset, as GStreamer makes the two callbacks below on threads of its own.
  std::mutex mutex;
  std::size_t offset = 0;
};

// Called when the appsrc wants more. It pushes one block from the current offset, or signals the
// end of the stream when nothing is left.
void feedNeedData(GstAppSrc* src, guint length, gpointer data) {
  auto* feed = static_cast<Feed*>(data);
  std::lock_guard lock(feed->mutex);
  const std::string& b = *feed->bytes;
  if (feed->offset >= b.size()) {
    feed->gst->app_src_end_of_stream(src);
    return;
  }
  // The length asked for is a hint, with 4096 used when it is 0, and is cut to what remains: at
  // offset 8192 of 10000 bytes, a request for 4096 gets 1808.
  const std::size_t n = std::min<std::size_t>(length ? length : 4096, b.size() - feed->offset);
  // The buffer owns a copy of the bytes, and pushing hands the buffer over to the appsrc, so there
  // is nothing to unref here.
  GstBuffer* buffer = feed->gst->buffer_new_memdup(b.data() + feed->offset, n);
  GST_BUFFER_OFFSET(buffer) = feed->offset;
  feed->offset += n;
  feed->gst->app_src_push_buffer(src, buffer);
}

// Moves the read position only; the next need-data call reads from there, and a position at or
// past the end leads to end of stream.
gboolean feedSeekData(GstAppSrc*, guint64 offset, gpointer data) {
  auto* feed = static_cast<Feed*>(data);
  std::lock_guard lock(feed->mutex);
  feed->offset = static_cast<std::size_t>(offset);
  return TRUE;
}

using Surface = std::shared_ptr<cairo_surface_t>;

// A decoded frame and its place in the player's sequence, which names it to the damage
// record: a surface's address may come back for a later frame.
struct Frame {
  Surface surface;
  std::uint64_t serial = 0;
};

// One playbin and the wishes made of it. Rate, volume and a rewind are remembered when there is no
// pipeline yet and take effect once it is built or prerolled. Apart from the frame members, the
// fields are set on the main loop.
class GstPlayer final : public QueuePlayer, public std::enable_shared_from_this<GstPlayer> {
 public:
  GstPlayer(std::shared_ptr<Shared> s, bool video) : shared(std::move(s)), video_(video) {}
  // GStreamer's callbacks hold this player and its feed as raw pointers, so the pipeline has to
  // stop before the members go.
  ~GstPlayer() override { teardown(); }

  void setItem(std::shared_ptr<GstItem> item) {
    item_ = std::move(item);
    std::weak_ptr<GstPlayer> weak = weak_from_this();
    // Guards both waits, for the bytes and then for the library: the step is skipped when the
    // player has gone or has been given another item meanwhile.
    const auto wanted = [weak, item = item_.get()]() -> std::shared_ptr<GstPlayer> {
      auto self = weak.lock();
      return self && self->item_.get() == item ? self : nullptr;
    };
    item_->load([wanted] {
      if (auto self = wanted()) {
        self->shared->withLibrary(self->shared, [wanted] {
          if (auto player = wanted()) player->build();
        });
      }
    });
  }
  void setLooping(bool looping) { looping_ = looping; }

  void playImmediatelyAtRate(float rate) override {
    // Written as a negation so that NaN also ends up as a pause.
    if (!(rate > 0.0f)) {
      setRate(0.0f);
      return;
    }
    rate_ = rate;
    // Playing an item that failed or stands at its end ends it again for whoever has
    // not heard of that end.
    if (item_ && (item_->failed() || ended_)) shared->tellEnded(item_.get());
    // Without a pipeline the rate is just kept, and build reads it to start playing or paused.
    if (!pipeline_) return;
    applyRate();
    gst_->element_set_state(pipeline_, GST_STATE_PLAYING);
  }
  void setRate(float rate) override {
    if (rate > 0.0f) {
      playImmediatelyAtRate(rate);
      return;
    }
    // appliedRate_ stays as it was, so resuming at the same speed needs no new seek.
    rate_ = 0.0f;
    if (pipeline_) gst_->element_set_state(pipeline_, GST_STATE_PAUSED);
  }
  void setVolume(float volume) override {
    volume_ = volume;
    if (pipeline_) g_object_set(pipeline_, "volume", static_cast<double>(volume_), nullptr);
  }
  // Sends the item back to the start, so its next end is told again. The seek itself waits in
  // pendingZero_ until the pipeline has prerolled.
  void seekToZero() override {
    ended_ = false;
    if (item_) shared->rewound(item_.get());
    pendingZero_ = true;
    applySeeks();
  }
  void removeAllItems() override {
    teardown();
    item_.reset();
  }

  // Hands out a shared reference under the lock. A surface is not written again once published, so
  // the caller can paint it without holding the lock.
  Frame latestFrame() {
    std::lock_guard lock(frameMutex_);
    return frame_;
  }
  // The listener runs on a streaming thread with frameMutex_ held, so it must be quick and must
  // not call this method, removeFrameListener or latestFrame, which would lock the same mutex
  // again.
  std::uint64_t addFrameListener(std::function<void()> fn) {
    std::lock_guard lock(frameMutex_);
    listeners_[++nextListener_] = std::move(fn);
    return nextListener_;
  }
  void removeFrameListener(std::uint64_t id) {
    std::lock_guard lock(frameMutex_);
    listeners_.erase(id);
  }

  std::shared_ptr<Shared> shared;

 private:
  // Runs on the main loop. Sources, sinks, volume and the bus handler are set before the state
  // change at the end, because that change starts the threads that use them.
  void build() {
    gst_ = shared->gst.get();
    if (!gst_) {
      failed();
      return;
    }
    const GstLibrary& gst = *gst_;
    feed_ = std::make_unique<Feed>();
    feed_->gst = gst_;
    feed_->bytes = item_->bytes;
    pipeline_ = gst.element_factory_make("playbin", nullptr);
    if (!pipeline_) {
      failed();
      return;
    }
    g_object_set(pipeline_, "uri", "appsrc://", nullptr);
    // The feed is passed as a raw pointer, which holds because teardown frees it after the
    // pipeline has stopped.
    g_signal_connect(pipeline_, "source-setup", G_CALLBACK(&GstPlayer::onSourceSetup), feed_.get());
    if (!shared->options.audioSink.empty()) {
      GError* error = nullptr;
      // If the description cannot be parsed into a sink, playbin keeps choosing its own audio
      // output.
      GstElement* sink = gst.parse_bin_from_description(shared->options.audioSink.c_str(), TRUE, &error);
      if (error) g_error_free(error);
      if (sink) g_object_set(pipeline_, "audio-sink", sink, nullptr);
    }
    if (video_) {
      GstElement* sink = gst.element_factory_make("appsink", nullptr);
      if (!sink) {
        failed();
        return;
      }
      // On a little-endian machine BGRx is the byte order of cairo's RGB24, so takeFrame can copy
      // rows without converting pixels.
      GstCaps* caps = gst.caps_from_string("video/x-raw,format=BGRx");
      // One buffer with drop on keeps the newest frame when the reader is late, and sync releases
      // frames at their time on the clock.
      g_object_set(sink, "caps", caps, "max-buffers", 1u, "drop", TRUE, "sync", TRUE, nullptr);
      gst.unref(caps);
      GstAppSinkCallbacks callbacks{};
      callbacks.new_sample = &GstPlayer::onNewSample;
      // A pipeline that stays paused (a paused or ended scene) only prerolls: its first
      // frame is shown all the same, as is the frame a seek while paused lands on.
      callbacks.new_preroll = &GstPlayer::onNewPreroll;
      // Made as an appsink just above: no checked cast needed.
      gst.app_sink_set_callbacks(reinterpret_cast<GstAppSink*>(sink), &callbacks, this, nullptr);
      g_object_set(pipeline_, "video-sink", sink, nullptr);
    } else {
      // Voice only: no video branch at all.
      guint flags = 0;
      // Read first and then reduced, so playbin's other flags stay: 0x17 becomes 0x12.
      g_object_get(pipeline_, "flags", &flags, nullptr);
      flags &= ~(1u << 0);  // video
      flags &= ~(1u << 2);  // text
      g_object_set(pipeline_, "flags", flags, nullptr);
    }
    g_object_set(pipeline_, "volume", static_cast<double>(volume_), nullptr);
    GstBus* bus = gst.element_get_bus(pipeline_);
    // The target holds the player weakly, as messages come from other threads and must not prolong
    // its life. GStreamer calls the deleter when the handler is replaced or the bus goes.
    gst.bus_set_sync_handler(bus, &GstPlayer::onBusMessage, new BusTarget{weak_from_this(), gst_},
                             [](gpointer p) { delete static_cast<BusTarget*>(p); });
    gst.object_unref(bus);
    gst.element_set_state(pipeline_, rate_ > 0.0f ? GST_STATE_PLAYING : GST_STATE_PAUSED);
  }

  // Can be called repeatedly and without a pipeline. Going to NULL comes first because it stops
  // the streaming threads, after which nothing reads the feed or calls back into this player.
  // Clearing the handler then frees its BusTarget.
  void teardown() {
    if (pipeline_) {
      gst_->element_set_state(pipeline_, GST_STATE_NULL);
      GstBus* bus = gst_->element_get_bus(pipeline_);
      gst_->bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
      gst_->object_unref(bus);
      gst_->object_unref(pipeline_);
      pipeline_ = nullptr;
    }
    feed_.reset();
    prerolled_ = false;
  }

  void failed() {
    if (item_) {
      // Marked on the item, so playing it again later tells observers of the end even though the
      // pipeline is gone.
      item_->status = GstItem::Status::Failed;
      shared->tellEnded(item_.get());
    }
    teardown();
  }

  // A new speed is a seek to the present position. appliedRate_ starts at 1, so ordinary playback
  // causes no seek, while a change from 1 to 1.5 causes one.
  void applyRate() {
    // Paused is a state, not a rate of 0: there is no seek at rate 0.
    if (!prerolled_ || rate_ <= 0.0f || appliedRate_ == rate_) return;
    seekTo(currentPosition(), rate_);
  }
  void applySeeks() {
    if (!prerolled_) return;
    if (pendingZero_) {
      pendingZero_ = false;
      // This seek carries the rate too, so no separate one is needed. While paused rate_ is 0,
      // which a seek cannot take, and the last applied rate stands in.
      seekTo(0, rate_ > 0.0f ? rate_ : appliedRate_);
    } else {
      applyRate();
    }
  }
  // In nanoseconds. When the pipeline cannot answer, 0 is used, so a rate change then starts from
  // the beginning.
  gint64 currentPosition() const {
    gint64 pos = 0;
    if (!gst_->element_query_position(pipeline_, GST_FORMAT_TIME, &pos)) pos = 0;
    return pos;
  }
  void seekTo(gint64 position, float rate) {
    appliedRate_ = rate;
    // Flushing discards what is queued, so the seek takes effect at once, and makes the pipeline
    // preroll and report ASYNC_DONE again. That leads back to applySeeks, which finds nothing
    // pending and the rate already applied, so it does not repeat.
    gst_->element_seek(pipeline_, rate, GST_FORMAT_TIME,
                       static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
                       position, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
  }

  // Main loop.
  void onMessage(GstMessageType type) {
    // The message was posted from another thread, and the pipeline may have been torn down before
    // its turn came.
    if (!pipeline_) return;
    switch (type) {
      case GST_MESSAGE_ASYNC_DONE:
        prerolled_ = true;
        applySeeks();
        break;
      case GST_MESSAGE_EOS:
        if (looping_) {
          seekTo(0, 1.0f);
        } else {
          ended_ = true;
          if (item_) shared->tellEnded(item_.get());
        }
        break;
      case GST_MESSAGE_ERROR: failed(); break;
      default: break;
    }
  }

  // What a pipeline's bus reports to: its player, while there is one.
  struct BusTarget {
    std::weak_ptr<GstPlayer> player;
    const GstLibrary* gst;
  };

  static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    const auto& target = *static_cast<BusTarget*>(data);
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    // ASYNC_DONE is taken from a pipeline alone, as it stands for the whole being prerolled. End
    // of stream and errors count whatever element they name.
    const bool fromPipeline = type != GST_MESSAGE_ASYNC_DONE ||
                              G_TYPE_CHECK_INSTANCE_TYPE(GST_MESSAGE_SRC(message), target.gst->pipeline_get_type());
    if ((type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR || type == GST_MESSAGE_ASYNC_DONE) && fromPipeline) {
      auto weak = target.player;
      if (auto self = weak.lock()) {
        // The post carries the weak pointer and the type, not the message, which is released
        // below.
        boost::asio::post(self->shared->main, [weak, type] {
          if (auto p = weak.lock()) p->onMessage(type);
        });
      }
    }
    // A handler that answers DROP owns the message and has to release it. Nothing reads this bus
    // otherwise, so passing messages on would let them pile up.
    target.gst->unref(message);
    return GST_BUS_DROP;
  }

  static void onSourceSetup(GstElement*, GstElement* source, gpointer data) {
    auto* feed = static_cast<Feed*>(data);
    // The bytes are all in memory, so the source offers random access and its full size. The byte
    // format makes the offsets given to feedSeekData plain indexes into them.
    g_object_set(source, "stream-type", GST_APP_STREAM_TYPE_RANDOM_ACCESS, "size",
                 static_cast<gint64>(feed->bytes->size()), "format", GST_FORMAT_BYTES, nullptr);
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = &feedNeedData;
    callbacks.seek_data = &feedSeekData;
    // An appsrc: the pipeline plays the appsrc:// address and nothing else.
    feed->gst->app_src_set_callbacks(reinterpret_cast<GstAppSrc*>(source), &callbacks, feed, nullptr);
  }

  // Streaming thread: the frame becomes a surface the layer can paint.
  static GstFlowReturn onNewSample(GstAppSink* sink, gpointer data) {
    auto* self = static_cast<GstPlayer*>(data);
    // The pull can give null, for instance when the sink is stopping; the flow is still reported
    // as OK.
    if (GstSample* sample = self->gst_->app_sink_pull_sample(sink)) self->takeFrame(sample);
    return GST_FLOW_OK;
  }
  static GstFlowReturn onNewPreroll(GstAppSink* sink, gpointer data) {
    auto* self = static_cast<GstPlayer*>(data);
    if (GstSample* sample = self->gst_->app_sink_pull_preroll(sink)) self->takeFrame(sample);
    return GST_FLOW_OK;
  }

  // Takes the sample.
  void takeFrame(GstSample* sample) {
    const GstLibrary& gst = *gst_;
    GstVideoInfo info;
    GstBuffer* buffer = gst.sample_get_buffer(sample);
    GstMapInfo map;
    if (gst.video_info_from_caps(&info, gst.sample_get_caps(sample)) && buffer &&
        gst.buffer_map(buffer, &map, GST_MAP_READ)) {
      const int w = GST_VIDEO_INFO_WIDTH(&info), h = GST_VIDEO_INFO_HEIGHT(&info);
      const int srcStride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
      if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(s);
        unsigned char* dst = cairo_image_surface_get_data(s);
        const int dstStride = cairo_image_surface_get_stride(s);
        // The two sides may pad rows differently. For a width of 100, a source stride of 416 and a
        // cairo stride of 400 copy 400 bytes per row, each side advancing by its own stride.
        const std::size_t row = static_cast<std::size_t>(std::min(srcStride, dstStride));
        for (int y = 0; y < h; ++y) {
          const std::size_t from = static_cast<std::size_t>(y) * srcStride;
          // Stops at a row the mapped buffer does not hold in full, so a short buffer is not read
          // past its end.
          if (from + row > map.size) break;
          std::memcpy(dst + static_cast<std::size_t>(y) * dstStride, map.data + from, row);
        }
        cairo_surface_mark_dirty(s);
      }
      gst.buffer_unmap(buffer, &map);
      // Told under the lock, so a layer that lets go of the player is never called after.
      std::lock_guard lock(frameMutex_);
      // The old surface is released here unless a layer still holds it, and the serial grows with
      // each published frame.
      frame_ = {Surface(s, cairo_surface_destroy), ++frameSerial_};
      for (auto& [id, fn] : listeners_) fn();
    }
    gst.unref(sample);
  }

  bool video_;
  std::shared_ptr<GstItem> item_;
  const GstLibrary* gst_ = nullptr;  // from the first build on; never unloaded
  GstElement* pipeline_ = nullptr;
  std::unique_ptr<Feed> feed_;
  bool looping_ = false;
  // Set by ASYNC_DONE and cleared by teardown; seeks are held back until it is true.
  bool prerolled_ = false;
  bool ended_ = false;
  bool pendingZero_ = false;
  // The rate asked for, with 0 meaning paused, while appliedRate_ is the one the last seek gave
  // the pipeline.
  float rate_ = 0.0f;
  float appliedRate_ = 1.0f;
  float volume_ = 1.0f;

  // Guards the members below it, which the streaming threads share with the main loop.
  std::mutex frameMutex_;
  Frame frame_;
  std::uint64_t frameSerial_ = 0;
  std::map<std::uint64_t, std::function<void()>> listeners_;
  std::uint64_t nextListener_ = 0;
};

// Holds just the switch: the repeating is done by the player, which seeks to the start at end of
// stream while looping is on.
class GstLooper final : public PlayerLooper {
 public:
  explicit GstLooper(std::shared_ptr<GstPlayer> p) : player(std::move(p)) {}
  void disableLooping() override { player->setLooping(false); }
  std::shared_ptr<GstPlayer> player;
};

class GstLayer final : public PlayerLayer {
 public:
  // Takes the listener back, as it captures this layer by raw pointer.
  ~GstLayer() override { setPlayer(nullptr); }
  void setPlayer(std::shared_ptr<QueuePlayer> player) override {
    // Removal waits for a listener call in progress, since both need the player's frame mutex, so
    // the old player does not call this layer afterwards.
    if (player_) player_->removeFrameListener(listener_);
    // A player of another kind becomes null here, and the layer then has nothing to draw.
    player_ = std::dynamic_pointer_cast<GstPlayer>(std::move(player));
    if (player_) listener_ = player_->addFrameListener([this] { newFrame(); });
  }
  void draw(ui::Canvas& canvas, const ui::Rect& box) override {
    // The frame is chosen as the frame is recorded, and the repaint (in bands on several
    // threads, maybe) paints that one: a frame that comes meanwhile waits for the next.
    if (canvas.record() || !canvas.paintRegion()) shown_ = player_ ? player_->latestFrame() : Frame{};
    cairo_surface_t* frame = shown_.surface.get();
    if (!frame) return;
    const double fw = cairo_image_surface_get_width(frame);
    const double fh = cairo_image_surface_get_height(frame);
    if (fw <= 0 || fh <= 0 || box.width() <= 0 || box.height() <= 0) return;
    // Drawn on the context itself, so the damage record learns of each new frame here.
    if (canvas.recorded(ui::DrawHash().add(std::uint64_t{0x766964656fu}).add(shown_.serial).add(box), box)) return;
    // Aspect fill: cover the whole box, cut what sticks out.
    const double scale = std::max(box.width() / fw, box.height() / fh);
    cairo_t* cr = canvas.native();
    cairo_save(cr);
    cairo_rectangle(cr, box.left, box.top, box.width(), box.height());
    cairo_clip(cr);
    cairo_translate(cr, box.left + (box.width() - fw * scale) / 2, box.top + (box.height() - fh * scale) / 2);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, frame, 0, 0);
    // The filter belongs to the source pattern, so it has to be set after the source.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
  }

 private:
  std::shared_ptr<GstPlayer> player_;
  std::uint64_t listener_ = 0;
  Frame shown_;
};

}  // namespace

GstMediaEngine::GstMediaEngine(async::Executor mainLoop, std::shared_ptr<http::HttpClient> http,
                               GstMediaEngineOptions options)
    : shared_(std::make_shared<Shared>()) {
  shared_->main = std::move(mainLoop);
  shared_->http = std::move(http);
  shared_->options = std::move(options);
}

GstMediaEngine::~GstMediaEngine() = default;

std::shared_ptr<MediaItem> GstMediaEngine::makeItem(const std::string& url,
                                                    const std::optional<std::string>& authorization) {
  // An item is about to play: GStreamer loads meanwhile, off the main thread.
  shared_->loadLibrary(shared_);
  // The bytes are not requested yet; that starts when a player takes the item.
  return std::make_shared<GstItem>(shared_, url, authorization);
}

std::shared_ptr<MediaPlayer> GstMediaEngine::makePlayer(std::shared_ptr<MediaItem> item) {
  // Built without video, so the pipeline has no frame sink. An item this engine did not make
  // leaves the player empty.
  auto player = std::make_shared<GstPlayer>(shared_, false);
  if (auto gi = std::dynamic_pointer_cast<GstItem>(std::move(item))) player->setItem(std::move(gi));
  return player;
}

// An end that came before is not reported on adding, but playing an ended or failed item again
// tells this observer as well.
EndObserverToken GstMediaEngine::addEndObserver(const std::shared_ptr<MediaItem>& item, std::function<void()> onEnd) {
  const EndObserverToken token = shared_->nextToken++;
  shared_->observers[token] = {item.get(), std::make_shared<std::function<void()>>(std::move(onEnd))};
  return token;
}

void GstMediaEngine::removeEndObserver(EndObserverToken token) { shared_->observers.erase(token); }

std::shared_ptr<QueuePlayer> GstMediaEngine::makeQueuePlayer() { return std::make_shared<GstPlayer>(shared_, true); }

std::shared_ptr<PlayerLooper> GstMediaEngine::makeLooper(std::shared_ptr<QueuePlayer> player,
                                                         std::shared_ptr<MediaItem> templateItem) {
  auto gp = std::dynamic_pointer_cast<GstPlayer>(std::move(player));
  auto gi = std::dynamic_pointer_cast<GstItem>(std::move(templateItem));
  if (gp && gi) {
    // Switched on before the item is set, as a ready item can build and start its pipeline within
    // setItem.
    gp->setLooping(true);
    gp->setItem(std::move(gi));
  }
  return std::make_shared<GstLooper>(std::move(gp));
}

std::unique_ptr<PlayerLayer> GstMediaEngine::makePlayerLayer() { return std::make_unique<GstLayer>(); }

}  // namespace talvora::platform::media
