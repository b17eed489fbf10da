#include "platform/http/curl_engine.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/async/cancellation.hpp"
#include "platform/http/detail/engine_wait.hpp"
#include "platform/http/transport_errors.hpp"

namespace talvora::platform::http {

namespace {

std::once_flag gCurlInit;

std::int64_t steadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string_view trimOws(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// One exchange. The fields above the mutex belong to the engine thread once the transfer is
// handed over; those below are shared with the reading task.
struct Transfer {
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  std::string requestBody;
  std::string url;
  std::optional<std::int64_t> connectMillis, requestMillis, socketMillis;
  std::size_t maxBuffered = 0;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::int64_t lastActivity = 0;
  curl_off_t seenDown = 0, seenUp = 0;
  bool inMulti = false;
  std::vector<HttpHeader> pendingHeaders;

  std::mutex mutex;
  bool headDone = false;
  std::int32_t status = 0;
  HttpHeaders headers;
  std::deque<std::string> chunks;
  std::size_t buffered = 0;
  bool paused = false;  // written by the engine thread only
  bool resumeRequested = false;
  bool finished = false;
  bool released = false;
  std::exception_ptr error;
  detail::EngineWaiterPtr waiter;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headerList) curl_slist_free_all(headerList);
  }

  void wakeLocked() {
    if (waiter) std::exchange(waiter, nullptr)->wake();
  }

  // Called with the lock held.
  void completeHeadLocked() {
    if (headDone) return;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    headDone = true;
    status = static_cast<std::int32_t>(code);
    HttpHeaders out;
    for (auto& h : pendingHeaders) out.append(std::move(h.name), std::move(h.value));
    pendingHeaders.clear();
    headers = std::move(out);
    wakeLocked();
  }
};

std::exception_ptr mapFailure(Transfer& t, CURLcode code) {
  std::string detail = t.errorBuffer[0] ? std::string(t.errorBuffer) : std::string(curl_easy_strerror(code));
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return std::make_exception_ptr(ConnectFailedError(detail));
    case CURLE_OPERATION_TIMEDOUT: {
      curl_off_t connectTime = 0;
      curl_easy_getinfo(t.easy, CURLINFO_CONNECT_TIME_T, &connectTime);
      const bool requestLimitFirst = t.requestMillis && (!t.connectMillis || *t.requestMillis < *t.connectMillis);
      const auto kind = connectTime == 0 && !requestLimitFirst ? HttpTimeoutError::Kind::Connect
                                                               : HttpTimeoutError::Kind::Request;
      return std::make_exception_ptr(HttpTimeoutError(kind, detail));
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return std::make_exception_ptr(TlsError(detail));
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_READ_ERROR:
      return std::make_exception_ptr(BrokenTransferError(detail));
    default:
      return std::make_exception_ptr(TransportError("TRANSPORT", detail));
  }
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->lastActivity = steadyMillis();
  std::lock_guard lock(t->mutex);
  if (t->headDone) return n;  // trailers
  std::string_view raw(data, n);
  if (raw.starts_with("HTTP/")) {
    t->pendingHeaders.clear();  // a new head: after 1xx answers
    return n;
  }
  const std::string_view line = trimOws(raw);
  if (line.empty()) {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200 && code != 101) return n;  // an interim answer
    t->completeHeadLocked();
    return n;
  }
  if ((raw.front() == ' ' || raw.front() == '\t') && !t->pendingHeaders.empty()) {
    t->pendingHeaders.back().value += " ";
    t->pendingHeaders.back().value += line;
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  t->pendingHeaders.push_back({std::string(trimOws(line.substr(0, colon))), std::string(trimOws(line.substr(colon + 1)))});
  return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->lastActivity = steadyMillis();
  std::lock_guard lock(t->mutex);
  if (t->released) return 0;  // ends the transfer
  t->completeHeadLocked();
  if (n == 0) return 0;
  if (t->buffered >= t->maxBuffered) {
    t->paused = true;
    return CURL_WRITEFUNC_PAUSE;  // the same bytes come again once resumed
  }
  t->chunks.emplace_back(data, n);
  t->buffered += n;
  t->wakeLocked();
  return n;
}

int onProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* t = static_cast<Transfer*>(user);
  if (down != t->seenDown || up != t->seenUp) {
    t->seenDown = down;
    t->seenUp = up;
    t->lastActivity = steadyMillis();
  }
  return 0;
}

void appendHeader(curl_slist*& list, const std::string& line) {
  curl_slist* next = curl_slist_append(list, line.c_str());
  if (!next) throw std::bad_alloc();
  list = next;
}

// Every option is checked: a libcurl that lacks one (the protocol restriction above all)
// must fail the request loudly, never run it without.
template <class T>
void setOption(CURL* e, CURLoption option, const char* name, T value) {
  const CURLcode rc = curl_easy_setopt(e, option, value);
  if (rc != CURLE_OK) {
    throw TransportError("TRANSPORT", std::string("libcurl refused ") + name + ": " + curl_easy_strerror(rc));
  }
}

#define TALVORA_SET(option, value) setOption(e, option, #option, value)

void setUp(Transfer& t, EngineRequest& request, std::size_t maxBuffered) {
  std::call_once(gCurlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  t.easy = curl_easy_init();
  if (!t.easy) throw std::bad_alloc();
  t.url = std::move(request.url);
  t.requestBody = std::move(request.body);
  t.connectMillis = request.timeouts.connectMillis;
  t.requestMillis = request.timeouts.requestMillis;
  t.socketMillis = request.timeouts.socketMillis;
  t.maxBuffered = std::max<std::size_t>(maxBuffered, 1);
  CURL* e = t.easy;
  TALVORA_SET(CURLOPT_URL, t.url.c_str());
  TALVORA_SET(CURLOPT_PROTOCOLS_STR, "http,https");
  TALVORA_SET(CURLOPT_PATH_AS_IS, 1L);
  TALVORA_SET(CURLOPT_NOSIGNAL, 1L);
  TALVORA_SET(CURLOPT_FOLLOWLOCATION, 0L);
  TALVORA_SET(CURLOPT_SSL_VERIFYPEER, 1L);
  TALVORA_SET(CURLOPT_SSL_VERIFYHOST, 2L);
  TALVORA_SET(CURLOPT_ERRORBUFFER, t.errorBuffer);
  TALVORA_SET(CURLOPT_PRIVATE, &t);
  TALVORA_SET(CURLOPT_HEADERFUNCTION, onHeader);
  TALVORA_SET(CURLOPT_HEADERDATA, &t);
  TALVORA_SET(CURLOPT_WRITEFUNCTION, onBody);
  TALVORA_SET(CURLOPT_WRITEDATA, &t);
  TALVORA_SET(CURLOPT_NOPROGRESS, 0L);
  TALVORA_SET(CURLOPT_XFERINFOFUNCTION, onProgress);
  TALVORA_SET(CURLOPT_XFERINFODATA, &t);
  if (t.connectMillis) {
    TALVORA_SET(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(*t.connectMillis, 1)));
  }
  if (t.requestMillis) TALVORA_SET(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(*t.requestMillis, 1)));

  const HttpMethod method = request.method;
  const bool sendsBody = !t.requestBody.empty() || method == HttpMethod::Post || method == HttpMethod::Put ||
                         method == HttpMethod::Patch;
  if (method == HttpMethod::Head) {
    TALVORA_SET(CURLOPT_NOBODY, 1L);
  } else if (sendsBody) {
    TALVORA_SET(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.requestBody.size()));
    TALVORA_SET(CURLOPT_POSTFIELDS, t.requestBody.data());
    if (method != HttpMethod::Post) TALVORA_SET(CURLOPT_CUSTOMREQUEST, std::string(methodName(method)).c_str());
  } else if (method == HttpMethod::Get) {
    TALVORA_SET(CURLOPT_HTTPGET, 1L);
  } else {
    TALVORA_SET(CURLOPT_CUSTOMREQUEST, std::string(methodName(method)).c_str());
  }

  for (const auto& h : request.headers) {
    // "Name:" would remove a header in libcurl's syntax; "Name;" sends it empty.
    appendHeader(t.headerList, h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  // Only the headers the caller gave: none of libcurl's own defaults.
  for (const char* name : {"Accept", "Expect", "Content-Type"}) {
    if (!request.headers.contains(name)) appendHeader(t.headerList, std::string(name) + ":");
  }
  TALVORA_SET(CURLOPT_HTTPHEADER, t.headerList);
}

#undef TALVORA_SET

}  // namespace

struct CurlEngine::Core : std::enable_shared_from_this<CurlEngine::Core> {
  enum class Command { Add, Abort, Resume };

  Options options;
  CURLM* multi = nullptr;
  std::thread thread;
  std::mutex mutex;
  std::vector<std::pair<Command, std::shared_ptr<Transfer>>> commands;
  bool stopping = false;
  std::atomic<std::size_t> activeCount{0};
  mutable std::mutex idleMutex;
  mutable std::condition_variable idleChanged;
  std::unordered_map<Transfer*, std::shared_ptr<Transfer>> running;  // engine thread

  explicit Core(Options o) : options(o) {
    std::call_once(gCurlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi = curl_multi_init();
    if (!multi) throw std::bad_alloc();
  }
  ~Core() {
    if (multi) curl_multi_cleanup(multi);
  }

  void start() {
    thread = std::thread([self = shared_from_this()] { self->run(); });
  }

  void submit(Command command, std::shared_ptr<Transfer> t) {
    {
      std::lock_guard lock(mutex);
      if (!stopping) {
        commands.emplace_back(command, std::move(t));
        curl_multi_wakeup(multi);
        return;
      }
    }
    if (command == Command::Add) fail(*t, std::make_exception_ptr(BrokenTransferError("the engine is closed")));
  }

  void shutdown() {
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
      stopping = true;
      curl_multi_wakeup(multi);
    }
    if (thread.joinable()) thread.join();
  }

  static void fail(Transfer& t, std::exception_ptr error) {
    std::lock_guard lock(t.mutex);
    t.finished = true;
    if (!t.error) t.error = std::move(error);
    t.wakeLocked();
  }

  void countActive() {
    {
      std::lock_guard lock(idleMutex);
      activeCount = running.size();
    }
    idleChanged.notify_all();
  }

  void detach(Transfer& t) {
    if (!t.inMulti) return;
    curl_multi_remove_handle(multi, t.easy);
    t.inMulti = false;
    running.erase(&t);
    countActive();
  }

  void apply(Command command, const std::shared_ptr<Transfer>& t) {
    switch (command) {
      case Command::Add: {
        bool released;
        {
          std::lock_guard lock(t->mutex);
          released = t->released;
        }
        if (released) {
          fail(*t, std::make_exception_ptr(BrokenTransferError("aborted")));
          return;
        }
        t->lastActivity = steadyMillis();
        if (curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
          fail(*t, std::make_exception_ptr(TransportError("TRANSPORT", "the transfer could not be started")));
          return;
        }
        t->inMulti = true;
        running[t.get()] = t;
        countActive();
        return;
      }
      case Command::Abort:
        detach(*t);
        fail(*t, std::make_exception_ptr(BrokenTransferError("aborted")));
        return;
      case Command::Resume: {
        {
          std::lock_guard lock(t->mutex);
          t->resumeRequested = false;
          if (!t->paused) return;
          t->paused = false;
        }
        if (!t->inMulti) return;
        t->lastActivity = steadyMillis();
        curl_easy_pause(t->easy, CURLPAUSE_CONT);
        return;
      }
    }
  }

  void finishDone(const std::shared_ptr<Transfer>& t, CURLcode code) {
    detach(*t);
    std::lock_guard lock(t->mutex);
    if (code == CURLE_OK) {
      t->completeHeadLocked();
    } else if (!t->error) {
      t->error = mapFailure(*t, code);
    }
    t->finished = true;
    t->wakeLocked();
  }

  void run() {
    for (;;) {
      std::vector<std::pair<Command, std::shared_ptr<Transfer>>> batch;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        batch.swap(commands);
      }
      for (auto& [command, t] : batch) apply(command, t);

      int stillRunning = 0;
      curl_multi_perform(multi, &stillRunning);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        const CURLcode code = msg->data.result;
        Transfer* raw = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
        auto it = running.find(raw);
        if (it == running.end()) continue;
        auto t = it->second;
        finishDone(t, code);
      }

      // The socket limit is ours: libcurl's low-speed check counts whole seconds only.
      const std::int64_t now = steadyMillis();
      long wait = 1000;
      std::vector<std::shared_ptr<Transfer>> idle;
      for (auto& [raw, t] : running) {
        if (!t->socketMillis || t->paused) continue;
        const std::int64_t deadline = t->lastActivity + *t->socketMillis;
        if (now >= deadline) {
          idle.push_back(t);
        } else {
          wait = std::min<long>(wait, static_cast<long>(deadline - now));
        }
      }
      for (auto& t : idle) {
        detach(*t);
        fail(*t, std::make_exception_ptr(HttpTimeoutError(
                     HttpTimeoutError::Kind::Socket,
                     "no data for " + std::to_string(*t->socketMillis) + " ms")));
      }
      long curlWait = -1;
      curl_multi_timeout(multi, &curlWait);
      if (curlWait >= 0) wait = std::min(wait, curlWait);
      if (!idle.empty()) wait = 0;
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long>(wait, 0)), nullptr);
    }

    // Closing: whoever still waits learns that the transfer is gone.
    std::vector<std::pair<Command, std::shared_ptr<Transfer>>> pending;
    {
      std::lock_guard lock(mutex);
      pending.swap(commands);
    }
    for (auto& [command, t] : pending) {
      if (command == Command::Add) fail(*t, std::make_exception_ptr(BrokenTransferError("the engine is closed")));
    }
    auto still = running;
    for (auto& [raw, t] : still) {
      detach(*t);
      fail(*t, std::make_exception_ptr(BrokenTransferError("the engine is closed")));
    }
  }
};

namespace {

class CurlBody final : public BodySource {
 public:
  CurlBody(std::shared_ptr<CurlEngine::Core> core, std::shared_ptr<Transfer> t)
      : core_(std::move(core)), t_(std::move(t)) {}
  ~CurlBody() override { release(); }

  async::Task<std::optional<std::string>> next() override {
    for (;;) {
      co_await async::ensureActive();
      std::optional<std::string> chunk;
      bool resume = false;
      {
        std::lock_guard lock(t_->mutex);
        if (!t_->chunks.empty()) {
          chunk = std::move(t_->chunks.front());
          t_->chunks.pop_front();
          t_->buffered -= chunk->size();
          if (t_->paused && !t_->resumeRequested && t_->buffered < t_->maxBuffered) {
            t_->resumeRequested = true;
            resume = true;
          }
        } else if (t_->error) {
          std::rethrow_exception(t_->error);
        } else if (t_->finished || t_->released) {
          co_return std::nullopt;
        }
      }
      if (resume) core_->submit(CurlEngine::Core::Command::Resume, t_);
      if (chunk) co_return chunk;

      auto t = t_;
      const auto arm = [t](detail::EngineWaiterPtr w) {
        std::unique_lock lock(t->mutex);
        if (!t->chunks.empty() || t->error || t->finished || t->released) {
          lock.unlock();
          w->wake();
          return;
        }
        t->waiter = std::move(w);
      };
      auto core = core_;
      const auto onCancel = [core, t] { core->submit(CurlEngine::Core::Command::Abort, t); };
      auto [ec] = co_await detail::waitForEngine(arm, onCancel, boost::asio::as_tuple(boost::asio::use_awaitable));
      if (ec) throw async::Cancelled();
    }
  }

  void release() noexcept override {
    bool abort = false;
    {
      std::lock_guard lock(t_->mutex);
      if (t_->released) return;
      t_->released = true;
      t_->chunks.clear();
      t_->buffered = 0;
      abort = !t_->finished;
    }
    if (abort) {
      try {
        core_->submit(CurlEngine::Core::Command::Abort, t_);
      } catch (...) {
        // Out of memory while queueing: the engine frees it when it closes.
      }
    }
  }

 private:
  std::shared_ptr<CurlEngine::Core> core_;
  std::shared_ptr<Transfer> t_;
};

}  // namespace

CurlEngine::CurlEngine() : CurlEngine(Options{}) {}

CurlEngine::CurlEngine(Options options) : core_(std::make_shared<Core>(options)) { core_->start(); }

CurlEngine::~CurlEngine() { core_->shutdown(); }

std::size_t CurlEngine::activeTransfers() const { return core_->activeCount.load(); }

bool CurlEngine::waitUntilIdle(std::chrono::milliseconds limit) const {
  std::unique_lock lock(core_->idleMutex);
  return core_->idleChanged.wait_for(lock, limit, [this] { return core_->activeCount.load() == 0; });
}

async::Task<EngineResponse> CurlEngine::execute(EngineRequest request) {
  auto core = core_;
  auto t = std::make_shared<Transfer>();
  setUp(*t, request, core->options.maxBufferedBodyBytes);
  co_await async::ensureActive();
  core->submit(Core::Command::Add, t);
  const auto arm = [t](detail::EngineWaiterPtr w) {
    std::unique_lock lock(t->mutex);
    if (t->headDone || t->finished) {
      lock.unlock();
      w->wake();
      return;
    }
    t->waiter = std::move(w);
  };
  const auto onCancel = [core, t] { core->submit(Core::Command::Abort, t); };
  auto [ec] = co_await detail::waitForEngine(arm, onCancel, boost::asio::as_tuple(boost::asio::use_awaitable));
  if (ec) throw async::Cancelled();
  EngineResponse out;
  {
    std::lock_guard lock(t->mutex);
    if (!t->headDone) {
      if (t->error) std::rethrow_exception(t->error);
      throw BrokenTransferError("no answer");
    }
    out.status = t->status;
    out.headers = t->headers;
  }
  out.body = std::make_shared<CurlBody>(core, t);
  co_return out;
}

}  // namespace talvora::platform::http
