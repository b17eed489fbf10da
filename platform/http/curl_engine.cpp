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
#include "platform/base/guarded.hpp"
#include "platform/http/detail/engine_wait.hpp"
#include "platform/http/http_headers.hpp"
#include "platform/http/transport_errors.hpp"

namespace talvora::platform::http {

namespace {

std::once_flag gCurlInit;

std::int64_t steadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A raw header line without its line end and the white space around it.
std::string_view trimHeaderLine(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return trimHeaderWhitespace(s);
}

// What the engine thread alone touches once the transfer is handed over (before that, the
// caller that sets it up).
struct EngineSide {
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  std::string requestBody;
  std::string url;
  std::optional<std::int64_t> connectMillis, requestMillis, socketMillis;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::int64_t lastActivity = 0;
  curl_off_t seenDown = 0, seenUp = 0;
  bool inMulti = false;
  std::vector<HttpHeader> pendingHeaders;

  EngineSide() = default;
  EngineSide(const EngineSide&) = delete;
  EngineSide& operator=(const EngineSide&) = delete;
  ~EngineSide() {
    if (easy) curl_easy_cleanup(easy);
    if (headerList) curl_slist_free_all(headerList);
  }
};

// What the engine thread and the reading task share.
struct SharedSide {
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

  void wake() {
    if (waiter) std::exchange(waiter, nullptr)->wake();
  }
};

// One exchange.
struct Transfer {
  explicit Transfer(std::size_t maxBuffered) : maxBuffered(std::max<std::size_t>(maxBuffered, 1)) {}

  const std::size_t maxBuffered;
  EngineSide engine;
  base::Guarded<SharedSide> shared;
};

// The head is complete: its headers go to the reader, who is woken.
void completeHead(EngineSide& engine, SharedSide& shared) {
  if (shared.headDone) return;
  long code = 0;
  curl_easy_getinfo(engine.easy, CURLINFO_RESPONSE_CODE, &code);
  shared.headDone = true;
  shared.status = static_cast<std::int32_t>(code);
  HttpHeaders out;
  for (auto& h : engine.pendingHeaders) out.append(std::move(h.name), std::move(h.value));
  engine.pendingHeaders.clear();
  shared.headers = std::move(out);
  shared.wake();
}

std::exception_ptr mapFailure(const EngineSide& t, CURLcode code) {
  std::string detail = t.errorBuffer[0] ? std::string(t.errorBuffer) : std::string(curl_easy_strerror(code));
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return std::make_exception_ptr(ConnectFailedError(detail));
    case CURLE_OPERATION_TIMEDOUT: {
      curl_off_t connectTime = 0;
      curl_easy_getinfo(t.easy, CURLINFO_CONNECT_TIME_T, &connectTime);
      const bool requestLimitFirst = t.requestMillis && (!t.connectMillis || *t.requestMillis < *t.connectMillis);
      const auto kind =
          connectTime == 0 && !requestLimitFirst ? HttpTimeoutError::Kind::Connect : HttpTimeoutError::Kind::Request;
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
    case CURLE_USE_SSL_FAILED: return std::make_exception_ptr(TlsError(detail));
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_READ_ERROR: return std::make_exception_ptr(BrokenTransferError(detail));
    default: return std::make_exception_ptr(TransportError("TRANSPORT", detail));
  }
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  EngineSide& e = t->engine;
  const size_t n = size * count;
  e.lastActivity = steadyMillis();
  auto shared = t->shared.lock();
  if (shared->headDone) return n;  // trailers
  std::string_view raw(data, n);
  if (raw.starts_with("HTTP/")) {
    e.pendingHeaders.clear();  // a new head: after 1xx answers
    return n;
  }
  const std::string_view line = trimHeaderLine(raw);
  if (line.empty()) {
    long code = 0;
    curl_easy_getinfo(e.easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200 && code != 101) return n;  // an interim answer
    completeHead(e, *shared);
    return n;
  }
  if ((raw.front() == ' ' || raw.front() == '\t') && !e.pendingHeaders.empty()) {
    e.pendingHeaders.back().value += " ";
    e.pendingHeaders.back().value += line;
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  e.pendingHeaders.push_back({std::string(trimHeaderWhitespace(line.substr(0, colon))),
                              std::string(trimHeaderWhitespace(line.substr(colon + 1)))});
  return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->engine.lastActivity = steadyMillis();
  auto shared = t->shared.lock();
  if (shared->released) return 0;  // ends the transfer
  completeHead(t->engine, *shared);
  if (n == 0) return 0;
  if (shared->buffered >= t->maxBuffered) {
    shared->paused = true;
    return CURL_WRITEFUNC_PAUSE;  // the same bytes come again once resumed
  }
  shared->chunks.emplace_back(data, n);
  shared->buffered += n;
  shared->wake();
  return n;
}

int onProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* t = &static_cast<Transfer*>(user)->engine;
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

void setUp(Transfer& transfer, EngineRequest& request) {
  EngineSide& t = transfer.engine;
  std::call_once(gCurlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  t.easy = curl_easy_init();
  if (!t.easy) throw std::bad_alloc();
  t.url = std::move(request.url);
  t.requestBody = std::move(request.body);
  t.connectMillis = request.timeouts.connectMillis;
  t.requestMillis = request.timeouts.requestMillis;
  t.socketMillis = request.timeouts.socketMillis;
  CURL* e = t.easy;
  TALVORA_SET(CURLOPT_URL, t.url.c_str());
  TALVORA_SET(CURLOPT_PROTOCOLS_STR, "http,https");
  TALVORA_SET(CURLOPT_PATH_AS_IS, 1L);
  TALVORA_SET(CURLOPT_NOSIGNAL, 1L);
  TALVORA_SET(CURLOPT_FOLLOWLOCATION, 0L);
  TALVORA_SET(CURLOPT_SSL_VERIFYPEER, 1L);
  TALVORA_SET(CURLOPT_SSL_VERIFYHOST, 2L);
  TALVORA_SET(CURLOPT_ERRORBUFFER, t.errorBuffer);
  TALVORA_SET(CURLOPT_PRIVATE, &transfer);
  TALVORA_SET(CURLOPT_HEADERFUNCTION, onHeader);
  TALVORA_SET(CURLOPT_HEADERDATA, &transfer);
  TALVORA_SET(CURLOPT_WRITEFUNCTION, onBody);
  TALVORA_SET(CURLOPT_WRITEDATA, &transfer);
  TALVORA_SET(CURLOPT_NOPROGRESS, 0L);
  TALVORA_SET(CURLOPT_XFERINFOFUNCTION, onProgress);
  TALVORA_SET(CURLOPT_XFERINFODATA, &transfer);
  if (t.connectMillis) {
    TALVORA_SET(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(*t.connectMillis, 1)));
  }
  if (t.requestMillis) TALVORA_SET(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(*t.requestMillis, 1)));

  const HttpMethod method = request.method;
  const bool sendsBody =
      !t.requestBody.empty() || method == HttpMethod::Post || method == HttpMethod::Put || method == HttpMethod::Patch;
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
    auto shared = t.shared.lock();
    shared->finished = true;
    if (!shared->error) shared->error = std::move(error);
    shared->wake();
  }

  void countActive() {
    {
      std::lock_guard lock(idleMutex);
      activeCount = running.size();
    }
    idleChanged.notify_all();
  }

  void detach(Transfer& t) {
    if (!t.engine.inMulti) return;
    curl_multi_remove_handle(multi, t.engine.easy);
    t.engine.inMulti = false;
    running.erase(&t);
    countActive();
  }

  void apply(Command command, const std::shared_ptr<Transfer>& t) {
    switch (command) {
      case Command::Add: {
        const bool released = t->shared.lock()->released;
        if (released) {
          fail(*t, std::make_exception_ptr(BrokenTransferError("aborted")));
          return;
        }
        t->engine.lastActivity = steadyMillis();
        if (curl_multi_add_handle(multi, t->engine.easy) != CURLM_OK) {
          fail(*t, std::make_exception_ptr(TransportError("TRANSPORT", "the transfer could not be started")));
          return;
        }
        t->engine.inMulti = true;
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
          auto shared = t->shared.lock();
          shared->resumeRequested = false;
          if (!shared->paused) return;
          shared->paused = false;
        }
        if (!t->engine.inMulti) return;
        t->engine.lastActivity = steadyMillis();
        curl_easy_pause(t->engine.easy, CURLPAUSE_CONT);
        return;
      }
    }
  }

  void finishDone(const std::shared_ptr<Transfer>& t, CURLcode code) {
    detach(*t);
    auto shared = t->shared.lock();
    if (code == CURLE_OK) {
      completeHead(t->engine, *shared);
    } else if (!shared->error) {
      shared->error = mapFailure(t->engine, code);
    }
    shared->finished = true;
    shared->wake();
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
        if (!t->engine.socketMillis || t->shared.lock()->paused) continue;
        const std::int64_t deadline = t->engine.lastActivity + *t->engine.socketMillis;
        if (now >= deadline) {
          idle.push_back(t);
        } else {
          wait = std::min<long>(wait, static_cast<long>(deadline - now));
        }
      }
      for (auto& t : idle) {
        detach(*t);
        fail(*t,
             std::make_exception_ptr(HttpTimeoutError(
                 HttpTimeoutError::Kind::Socket, "no data for " + std::to_string(*t->engine.socketMillis) + " ms")));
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
        auto shared = t_->shared.lock();
        if (!shared->chunks.empty()) {
          chunk = std::move(shared->chunks.front());
          shared->chunks.pop_front();
          shared->buffered -= chunk->size();
          if (shared->paused && !shared->resumeRequested && shared->buffered < t_->maxBuffered) {
            shared->resumeRequested = true;
            resume = true;
          }
        } else if (shared->error) {
          std::rethrow_exception(shared->error);
        } else if (shared->finished || shared->released) {
          co_return std::nullopt;
        }
      }
      if (resume) core_->submit(CurlEngine::Core::Command::Resume, t_);
      if (chunk) co_return chunk;

      auto t = t_;
      const auto arm = [t](detail::EngineWaiterPtr w) {
        auto shared = t->shared.lock();
        if (!shared->chunks.empty() || shared->error || shared->finished || shared->released) {
          shared.unlock();
          w->wake();
          return;
        }
        shared->waiter = std::move(w);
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
      auto shared = t_->shared.lock();
      if (shared->released) return;
      shared->released = true;
      shared->chunks.clear();
      shared->buffered = 0;
      abort = !shared->finished;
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
  auto t = std::make_shared<Transfer>(core->options.maxBufferedBodyBytes);
  setUp(*t, request);
  co_await async::ensureActive();
  core->submit(Core::Command::Add, t);
  const auto arm = [t](detail::EngineWaiterPtr w) {
    auto shared = t->shared.lock();
    if (shared->headDone || shared->finished) {
      shared.unlock();
      w->wake();
      return;
    }
    shared->waiter = std::move(w);
  };
  const auto onCancel = [core, t] { core->submit(Core::Command::Abort, t); };
  auto [ec] = co_await detail::waitForEngine(arm, onCancel, boost::asio::as_tuple(boost::asio::use_awaitable));
  if (ec) throw async::Cancelled();
  EngineResponse out;
  {
    auto shared = t->shared.lock();
    if (!shared->headDone) {
      if (shared->error) std::rethrow_exception(shared->error);
      throw BrokenTransferError("no answer");
    }
    out.status = shared->status;
    out.headers = shared->headers;
  }
  out.body = std::make_shared<CurlBody>(core, t);
  co_return out;
}

}  // namespace talvora::platform::http
