/*
 * Runs HTTP transfers on one thread per engine, which drives a libcurl multi handle, and passes
 * the results to waiting coroutines. execute queues a Transfer with an Add command and waits until
 * its head is complete or it has finished; a CurlBody then hands out the chunks and queues Resume
 * or Abort. The libcurl callbacks run on the engine thread, keep their own state in EngineSide and
 * pass results on through the guarded SharedSide, waking its waiter. Closing the engine fails the
 * transfers still queued or running, so no reader is left waiting.
 */
#include "platform/http/curl_engine.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/async/cancellation.hpp"
#include "platform/base/guarded.hpp"
#include "platform/base/shared_library.hpp"
#include "platform/http/detail/engine_wait.hpp"
#include "platform/http/http_headers.hpp"
#include "platform/http/transport_errors.hpp"

namespace talvora::platform::http {

namespace {

// The libcurl functions the engine calls. The library is loaded when the first transfer is
// handed to an engine, on the engine's thread: a process that sends nothing never maps it
// nor the two dozen libraries it links (TLS, compression, name lookup).
#define TALVORA_CURL_FUNCTIONS(X) \
  X(easy_cleanup)                 \
  X(easy_getinfo)                 \
  X(easy_init)                    \
  X(easy_pause)                   \
  X(easy_setopt)                  \
  X(easy_strerror)                \
  X(global_init)                  \
  X(multi_add_handle)             \
  X(multi_cleanup)                \
  X(multi_info_read)              \
  X(multi_init)                   \
  X(multi_perform)                \
  X(multi_poll)                   \
  X(multi_remove_handle)          \
  X(multi_timeout)                \
  X(multi_wakeup)                 \
  X(slist_append)                 \
  X(slist_free_all)

struct Curl {
// decltype only reads the declaration in the curl header, so the member gets the right pointer
// type without the program linking against the function.
#define TALVORA_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  TALVORA_CURL_FUNCTIONS(TALVORA_CURL_MEMBER)
#undef TALVORA_CURL_MEMBER
};

// Each library file is loaded and set up once for the process; a file that cannot be
// loaded is tried again by the next engine.
std::shared_ptr<const Curl> loadCurl(const std::string& file) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const Curl>> loaded;
  // Held through loading and global_init, so two engines that start together cannot set up the
  // same file twice.
  std::lock_guard lock(mutex);
  if (auto it = loaded.find(file); it != loaded.end()) return it->second;
  auto curl = std::make_shared<Curl>();
  try {
    const auto library = base::SharedLibrary::open(file);
#define TALVORA_CURL_RESOLVE(name) library.bind(curl->name, "curl_" #name);
    TALVORA_CURL_FUNCTIONS(TALVORA_CURL_RESOLVE)
#undef TALVORA_CURL_RESOLVE
  } catch (const base::SharedLibraryError& e) {
    throw TransportError("TRANSPORT", std::string("libcurl is unavailable: ") + e.what());
  }
  if (const CURLcode rc = curl->global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    throw TransportError("TRANSPORT", std::string("libcurl did not start: ") + curl->easy_strerror(rc));
  }
  loaded.emplace(file, curl);
  return curl;
}

std::int64_t steadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A raw header line without its line end and the white space around it.
std::string_view trimHeaderLine(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return trimHeaderWhitespace(s);
}

// What the engine thread alone touches: the transfer is set up there once handed over.
struct EngineSide {
  // Must outlive the handle and the list below, which are freed through it. All three are null
  // until setUp, and the destructor allows for that.
  std::shared_ptr<const Curl> curl;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  // libcurl keeps a pointer to these bytes instead of copying them, so the string must not change
  // while the transfer may still run, a second sending included.
  std::string requestBody;
  std::string url;
  std::optional<std::int64_t> connectMillis, requestMillis, socketMillis;
  // The easy handle writes its messages straight into this array. An empty string means that there
  // is no detailed message, and mapFailure then falls back to the general text for the code.
  char errorBuffer[CURL_ERROR_SIZE] = {};
  // Steady-clock milliseconds of the last sign of life; loop adds socketMillis to it to find the
  // deadline.
  std::int64_t lastActivity = 0;
  curl_off_t seenDown = 0, seenUp = 0;
  // True while the handle is in the multi handle and the transfer is in `running`; the two change
  // together.
  bool inMulti = false;
  std::vector<HttpHeader> pendingHeaders;
  // What HTTP/2 said of the exchange: libcurl tells a stream's id and a GOAWAY's last stream
  // id only in its own account of the transfer. A stream above that id, or a refused one,
  // was not processed by the server and may be sent again.
  bool repeatable = false;  // safe to send again by design (GET, HEAD, OPTIONS, or marked so)
  bool resent = false;
  // The connection this exchange was last seen on, used to match a GOAWAY that another exchange
  // reports.
  curl_socket_t socket = CURL_SOCKET_BAD;
  std::optional<std::uint32_t> streamId;
  std::optional<std::uint32_t> goawayLastStream;
  bool refusedStream = false;
  // Tells the other exchanges on the same connection of a GOAWAY told to this one.
  std::function<void(curl_socket_t, std::uint32_t)> onGoaway;

  EngineSide() = default;
  // A copy would free the same handle twice and leave libcurl writing to the buffer of the first
  // object.
  EngineSide(const EngineSide&) = delete;
  EngineSide& operator=(const EngineSide&) = delete;
  ~EngineSide() {
    // The handle goes first because it still refers to the header list.
    if (easy) curl->easy_cleanup(easy);
    if (headerList) curl->slist_free_all(headerList);
  }
};

// What the engine thread and the reading task share.
struct SharedSide {
  // Once this is set, status and headers no longer change, and later header lines are ignored.
  bool headDone = false;
  std::int32_t status = 0;
  HttpHeaders headers;
  std::deque<std::string> chunks;
  // The sum of the sizes in chunks: onBody adds, next subtracts, release sets it to zero.
  std::size_t buffered = 0;
  bool paused = false;  // written by the engine thread only
  // Set while a Resume is queued, so that a reader taking several chunks in a row queues just one.
  bool resumeRequested = false;
  bool finished = false;
  bool released = false;
  // The first failure stays; later ones do not replace it.
  std::exception_ptr error;
  detail::EngineWaiterPtr waiter;

  void wake() {
    // The waiter is taken out before it is woken, so it is woken once. A wake without a waiter
    // loses nothing, because the reader checks the state under the same lock before it leaves a
    // waiter here.
    if (waiter) std::exchange(waiter, nullptr)->wake();
  }
};

// One exchange.
struct Transfer {
  // The limit is at least 1: with 0, onBody would pause on an empty queue, and next, which asks
  // for a resume only after taking a chunk, would never restart it.
  Transfer(std::size_t maxBuffered, EngineRequest request)
      : maxBuffered(std::max<std::size_t>(maxBuffered, 1)), request(std::move(request)) {}

  const std::size_t maxBuffered;
  EngineRequest request;  // until the engine thread sets the transfer up
  EngineSide engine;
  base::Guarded<SharedSide> shared;
};

// The head is complete: its headers go to the reader, who is woken.
void completeHead(EngineSide& engine, SharedSide& shared) {
  // Reached from the blank line after the head and again from each body chunk, so only the first
  // call may act. The caller holds the lock on SharedSide.
  if (shared.headDone) return;
  long code = 0;
  engine.curl->easy_getinfo(engine.easy, CURLINFO_RESPONSE_CODE, &code);
  shared.headDone = true;
  shared.status = static_cast<std::int32_t>(code);
  HttpHeaders out;
  for (auto& h : engine.pendingHeaders) out.append(std::move(h.name), std::move(h.value));
  engine.pendingHeaders.clear();
  shared.headers = std::move(out);
  shared.wake();
}

std::exception_ptr mapFailure(const EngineSide& t, CURLcode code) {
  // The buffer describes this particular failure and is preferred; easy_strerror knows only the
  // code.
  std::string detail = t.errorBuffer[0] ? std::string(t.errorBuffer) : std::string(t.curl->easy_strerror(code));
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return std::make_exception_ptr(ConnectFailedError(detail));
    case CURLE_OPERATION_TIMEDOUT: {
      curl_off_t connectTime = 0;
      t.curl->easy_getinfo(t.easy, CURLINFO_CONNECT_TIME_T, &connectTime);
      // libcurl reports both limits with one code, so the kind is worked out. Without a
      // connection, limits of 3000 ms to connect and 10000 ms for the request mean Connect; with
      // 5000 and 3000 the request limit ran out first, which means Request, as it does when no
      // connect limit was set.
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
  // Each path returns this full count, because libcurl ends the transfer when a header callback
  // reports any other number.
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
    e.curl->easy_getinfo(e.easy, CURLINFO_RESPONSE_CODE, &code);
    // After a 103 the head stays open, and the status line of the next answer clears what the 103
    // brought. 101 is taken as final because no further HTTP head follows it.
    if (code >= 100 && code < 200 && code != 101) return n;  // an interim answer
    completeHead(e, *shared);
    return n;
  }
  // A line that starts with white space continues the previous value: "A: x" followed by " y"
  // gives "x y". raw cannot be empty here, since its trimmed form is not.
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
  // Makes sure that status and headers are in place before the first chunk can be seen.
  completeHead(t->engine, *shared);
  if (n == 0) return 0;
  // The limit is checked before the chunk is added, so the queue can exceed it by one chunk: with
  // a limit of 10000 and 9000 buffered, a chunk of 16000 is still taken and the next one pauses
  // the transfer.
  if (shared->buffered >= t->maxBuffered) {
    shared->paused = true;
    return CURL_WRITEFUNC_PAUSE;  // the same bytes come again once resumed
  }
  shared->chunks.emplace_back(data, n);
  shared->buffered += n;
  shared->wake();
  return n;
}

// The number that follows key in text, if any.
std::optional<std::uint32_t> numberAfter(std::string_view text, std::string_view key) {
  const auto at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::uint64_t n = 0;
  std::size_t i = at + key.size(), digits = 0;
  // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum; 4294967296 is refused
  // below.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 10; ++i, ++digits)
    n = n * 10 + (text[i] - '0');
  if (digits == 0 || n > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

// libcurl's account of the transfer: only what HTTP/2 says of the stream is read; nothing of
// it is kept or shown.
int onDebug(CURL* easy, curl_infotype type, char* data, size_t size, void* user) {
  if (type != CURLINFO_TEXT) return 0;
  auto& e = static_cast<Transfer*>(user)->engine;
  const std::string_view text(data, size);
  if (auto id = numberAfter(text, "Using Stream ID: ")) {
    e.streamId = id;
    curl_socket_t s = CURL_SOCKET_BAD;
    // Stored along with the stream id, so that a GOAWAY reported through another exchange on this
    // socket reaches this one too.
    if (e.curl->easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &s) == CURLE_OK) e.socket = s;
  } else if (text.find("GOAWAY") != std::string_view::npos) {
    if (auto last = numberAfter(text, "last_stream=")) {
      curl_socket_t s = CURL_SOCKET_BAD;
      e.curl->easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &s);
      // A server may send several GOAWAYs with falling ids; the lowest one holds, so 7 followed by
      // 3 leaves 3.
      e.goawayLastStream = e.goawayLastStream ? std::min(*e.goawayLastStream, *last) : *last;
      if (e.onGoaway && s != CURL_SOCKET_BAD) e.onGoaway(s, *last);
    }
  }
  if (text.find("REFUSED_STREAM") != std::string_view::npos) e.refusedStream = true;
  return 0;
}

int onProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* t = &static_cast<Transfer*>(user)->engine;
  // libcurl also calls this when nothing has moved. Only a changed counter counts as activity, or
  // the socket limit would never run out; the upload counter covers the time in which a body is
  // sent and nothing is received.
  if (down != t->seenDown || up != t->seenUp) {
    t->seenDown = down;
    t->seenUp = up;
    t->lastActivity = steadyMillis();
  }
  return 0;
}

void appendHeader(const Curl& curl, curl_slist*& list, const std::string& line) {
  curl_slist* next = curl.slist_append(list, line.c_str());
  // On failure the old list is still intact and still held by the caller, whose destructor frees
  // it.
  if (!next) throw std::bad_alloc();
  list = next;
}

// Every option is checked: a libcurl that lacks one (the protocol restriction above all)
// must fail the request loudly, never run it without.
template <class T>
void setOption(const Curl& curl, CURL* e, CURLoption option, const char* name, T value) {
  // easy_setopt takes variable arguments, so the value must already have the exact type libcurl
  // reads: long for numbers and switches (hence 1L), curl_off_t for the _LARGE options.
  const CURLcode rc = curl.easy_setopt(e, option, value);
  if (rc != CURLE_OK) {
    throw OptionRefusedError(std::string("libcurl refused ") + name + ": " + curl.easy_strerror(rc));
  }
}

// Relies on the locals t and e of setUp, and turns the option into text for the error message.
#define TALVORA_SET(option, value) setOption(*t.curl, e, option, #option, value)

// Moves the request into EngineSide and configures the handle from it. It may throw halfway: apply
// then fails the transfer, and the EngineSide destructor frees what was already made.
void setUp(Transfer& transfer, std::shared_ptr<const Curl> curl) {
  EngineSide& t = transfer.engine;
  EngineRequest& request = transfer.request;
  t.curl = std::move(curl);
  t.easy = t.curl->easy_init();
  if (!t.easy) throw std::bad_alloc();
  t.url = std::move(request.url);
  t.requestBody = std::move(request.body);
  t.connectMillis = request.timeouts.connectMillis;
  t.requestMillis = request.timeouts.requestMillis;
  t.socketMillis = request.timeouts.socketMillis;
  CURL* e = t.easy;
  TALVORA_SET(CURLOPT_URL, t.url.c_str());
  TALVORA_SET(CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps "/a/../b" as the caller wrote it; libcurl would otherwise resolve the dots.
  TALVORA_SET(CURLOPT_PATH_AS_IS, 1L);
  // Keeps libcurl from using signals, which would affect the whole process and not just this
  // thread.
  TALVORA_SET(CURLOPT_NOSIGNAL, 1L);
  // A redirect reaches the caller as an ordinary 3xx answer.
  TALVORA_SET(CURLOPT_FOLLOWLOCATION, 0L);
  TALVORA_SET(CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 demands that the certificate matches the host name.
  TALVORA_SET(CURLOPT_SSL_VERIFYHOST, 2L);
  // A private authority's certificates, as curl's own tool takes them; else the library's store.
  if (const char* bundle = std::getenv("CURL_CA_BUNDLE"); bundle && *bundle) TALVORA_SET(CURLOPT_CAINFO, bundle);
  TALVORA_SET(CURLOPT_ERRORBUFFER, t.errorBuffer);
  // loop gets the transfer back from a finished handle through this pointer, so a Transfer must
  // stay at its address.
  TALVORA_SET(CURLOPT_PRIVATE, &transfer);
  TALVORA_SET(CURLOPT_HEADERFUNCTION, onHeader);
  TALVORA_SET(CURLOPT_HEADERDATA, &transfer);
  TALVORA_SET(CURLOPT_WRITEFUNCTION, onBody);
  TALVORA_SET(CURLOPT_WRITEDATA, &transfer);
  // onProgress is called only while this option is 0.
  TALVORA_SET(CURLOPT_NOPROGRESS, 0L);
  TALVORA_SET(CURLOPT_XFERINFOFUNCTION, onProgress);
  TALVORA_SET(CURLOPT_XFERINFODATA, &transfer);
  TALVORA_SET(CURLOPT_DEBUGFUNCTION, onDebug);
  TALVORA_SET(CURLOPT_DEBUGDATA, &transfer);
  // onDebug is called only in verbose mode, and without it no stream id or GOAWAY would be
  // noticed.
  TALVORA_SET(CURLOPT_VERBOSE, 1L);
  if (t.connectMillis) {
    // To libcurl 0 means its default limit here and no limit at all for the whole request, so a
    // limit of 0 is raised to 1 ms in both places.
    TALVORA_SET(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(*t.connectMillis, 1)));
  }
  if (t.requestMillis) TALVORA_SET(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(*t.requestMillis, 1)));

  const HttpMethod method = request.method;
  t.repeatable =
      request.repeatable || method == HttpMethod::Get || method == HttpMethod::Head || method == HttpMethod::Options;
  // POST, PUT and PATCH take the body branch even when the body is empty, so that a length of zero
  // is announced; another method, such as DELETE, takes it only when it has bytes to send.
  const bool sendsBody =
      !t.requestBody.empty() || method == HttpMethod::Post || method == HttpMethod::Put || method == HttpMethod::Patch;
  if (method == HttpMethod::Head) {
    // Tells libcurl to expect no body, whatever length the answer's head announces.
    TALVORA_SET(CURLOPT_NOBODY, 1L);
  } else if (sendsBody) {
    // Without an explicit size libcurl would measure the body as a C string and stop at the first
    // zero byte.
    TALVORA_SET(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.requestBody.size()));
    TALVORA_SET(CURLOPT_POSTFIELDS, t.requestBody.data());
    // POSTFIELDS turns the request into a POST, and this replaces only the method word. libcurl
    // copies the string, so a temporary will do.
    if (method != HttpMethod::Post) TALVORA_SET(CURLOPT_CUSTOMREQUEST, std::string(methodName(method)).c_str());
  } else if (method == HttpMethod::Get) {
    TALVORA_SET(CURLOPT_HTTPGET, 1L);
  } else {
    TALVORA_SET(CURLOPT_CUSTOMREQUEST, std::string(methodName(method)).c_str());
  }

  for (const auto& h : request.headers) {
    // "Name:" would remove a header in libcurl's syntax; "Name;" sends it empty.
    appendHeader(*t.curl, t.headerList, h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  // Only the headers the caller gave: none of libcurl's own defaults.
  for (const char* name : {"Accept", "Expect", "Content-Type"}) {
    if (!request.headers.contains(name)) appendHeader(*t.curl, t.headerList, std::string(name) + ":");
  }
  // The list is not copied; it has to live as long as the handle uses it.
  TALVORA_SET(CURLOPT_HTTPHEADER, t.headerList);
}

#undef TALVORA_SET

}  // namespace

// Shared by the engine object, its thread and each CurlBody, so a body may outlive the engine: its
// commands are then refused, but the memory behind them is still there. `mutex` guards commands
// and stopping, and the publication of curl, multi and unavailable.
struct CurlEngine::Core : std::enable_shared_from_this<CurlEngine::Core> {
  enum class Command { Add, Abort, Resume };

  Options options;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable commanded;  // until the library is loaded
  std::vector<std::pair<Command, std::shared_ptr<Transfer>>> commands;
  bool stopping = false;
  // Set once, on the engine thread, under the mutex.
  std::shared_ptr<const Curl> curl;
  CURLM* multi = nullptr;
  // Why the library could not be used; once set, submit answers each new transfer with it.
  std::exception_ptr unavailable;
  std::atomic<std::size_t> activeCount{0};
  mutable std::mutex idleMutex;
  mutable std::condition_variable idleChanged;
  // Owns the transfers that are in the multi handle, which keeps the raw pointers given to libcurl
  // valid. The key is the pointer that CURLINFO_PRIVATE returns.
  std::unordered_map<Transfer*, std::shared_ptr<Transfer>> running;  // engine thread

  explicit Core(Options o) : options(std::move(o)) {}
  ~Core() {
    if (multi) curl->multi_cleanup(multi);
  }

  void start() {
    thread = std::thread([self = shared_from_this()] { self->run(); });
  }

  // Called with the mutex held.
  void wakeEngine() {
    // A multi_wakeup that arrives before the poll makes that poll return at once, so it is not
    // lost. A notify sent while the library is still loading may find nobody waiting, but loop
    // takes the queued commands before it first polls.
    if (multi) {
      curl->multi_wakeup(multi);
    } else {
      commanded.notify_one();
    }
  }

  void submit(Command command, std::shared_ptr<Transfer> t) {
    std::exception_ptr refusal;
    {
      std::lock_guard lock(mutex);
      if (!stopping && !unavailable) {
        commands.emplace_back(command, std::move(t));
        wakeEngine();
        return;
      }
      refusal = unavailable ? unavailable : std::make_exception_ptr(BrokenTransferError("the engine is closed"));
    }
    // Only an Add has a caller waiting for a first answer. It is failed after the mutex is
    // released, so the waiter is not woken under it.
    if (command == Command::Add) fail(*t, refusal);
  }

  void shutdown() {
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
      stopping = true;
      wakeEngine();
    }
    // Joined without the mutex, since the engine thread needs it to see `stopping` and leave its
    // loop.
    if (thread.joinable()) thread.join();
  }

  static void fail(Transfer& t, std::exception_ptr error) {
    auto shared = t.shared.lock();
    shared->finished = true;
    // A transfer can be failed twice, for instance by an abort after a timeout; the reader gets
    // the first reason.
    if (!shared->error) shared->error = std::move(error);
    shared->wake();
  }

  void countActive() {
    {
      // The count is atomic, yet it changes under idleMutex: otherwise the last transfer could end
      // between the check and the sleep in waitUntilIdle, and its notification would be missed.
      std::lock_guard lock(idleMutex);
      activeCount = running.size();
    }
    idleChanged.notify_all();
  }

  void detach(Transfer& t) {
    if (!t.engine.inMulti) return;
    curl->multi_remove_handle(multi, t.engine.easy);
    t.engine.inMulti = false;
    // This may drop the map's reference to t, so callers hold a shared_ptr of their own. A second
    // detach returns at the top.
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
        try {
          setUp(*t, curl);
          // Runs inside a libcurl callback on the engine thread, so it can walk `running` without
          // a lock.
          t->engine.onGoaway = [this](curl_socket_t s, std::uint32_t last) {
            for (auto& [raw, other] : running) {
              EngineSide& o = other->engine;
              if (o.socket == s) o.goawayLastStream = o.goawayLastStream ? std::min(*o.goawayLastStream, last) : last;
            }
          };
        } catch (...) {
          fail(*t, std::current_exception());
          return;
        }
        t->engine.lastActivity = steadyMillis();
        if (curl->multi_add_handle(multi, t->engine.easy) != CURLM_OK) {
          fail(*t, std::make_exception_ptr(TransportError("TRANSPORT", "the transfer could not be started")));
          return;
        }
        t->engine.inMulti = true;
        running[t.get()] = t;
        countActive();
        return;
      }
      case Command::Abort:
        // Taken out of libcurl first, so that no callback adds to a transfer already reported as
        // failed.
        detach(*t);
        fail(*t, std::make_exception_ptr(BrokenTransferError("aborted")));
        return;
      case Command::Resume: {
        {
          auto shared = t->shared.lock();
          shared->resumeRequested = false;
          if (!shared->paused) return;
          // Cleared, and the lock released, before easy_pause: that call can deliver the held-back
          // bytes to onBody at once, which takes the same lock and may set paused again.
          shared->paused = false;
        }
        if (!t->engine.inMulti) return;
        // The time spent paused was the reader's, so the socket limit starts afresh.
        t->engine.lastActivity = steadyMillis();
        curl->easy_pause(t->engine.easy, CURLPAUSE_CONT);
        return;
      }
    }
  }

  // Once more on a new connection, for an exchange that broke before any of its answer came
  // where sending it again is safe: HTTP/2 said the server did not process it (a refused
  // stream, or a GOAWAY whose last stream is below it), or it is safe to repeat by design
  // and went on a reused connection (which the server may have closed as it was sent).
  bool mayResend(Transfer& t, CURLcode code) {
    EngineSide& e = t.engine;
    if (e.resent) return false;
    switch (code) {
      case CURLE_HTTP2:
      case CURLE_HTTP2_STREAM:
      case CURLE_SEND_ERROR:
      case CURLE_RECV_ERROR:
      case CURLE_GOT_NOTHING: break;
      default: return false;
    }
    {
      auto shared = t.shared.lock();
      // Once the reader has a head or an error, or has let go, a second sending could no longer be
      // hidden from it or would be of no use.
      if (shared->headDone || shared->released || shared->error) return false;
    }
    long headerBytes = 0;
    curl_off_t received = 0;
    // Starts at 1, so if libcurl cannot tell, the connection counts as new and does not justify a
    // repeat.
    long connects = 1;
    curl->easy_getinfo(e.easy, CURLINFO_HEADER_SIZE, &headerBytes);
    curl->easy_getinfo(e.easy, CURLINFO_SIZE_DOWNLOAD_T, &received);
    curl->easy_getinfo(e.easy, CURLINFO_NUM_CONNECTS, &connects);
    if (headerBytes > 0 || received > 0 || !e.pendingHeaders.empty()) return false;
    // With a last stream of 5, stream 7 was not processed (5 < 7), while stream 5 may have been
    // and does not qualify on this ground.
    const bool notProcessed =
        e.refusedStream || (e.streamId && e.goawayLastStream && *e.goawayLastStream < *e.streamId);
    return notProcessed || (e.repeatable && connects == 0);
  }

  void resend(const std::shared_ptr<Transfer>& t) {
    // The handle must leave the multi handle before it can be added again. It keeps its options,
    // so only the traces of the first attempt are reset below.
    detach(*t);
    EngineSide& e = t->engine;
    e.resent = true;
    e.socket = CURL_SOCKET_BAD;
    e.streamId.reset();
    e.goawayLastStream.reset();
    e.refusedStream = false;
    e.pendingHeaders.clear();
    e.seenDown = e.seenUp = 0;
    e.errorBuffer[0] = '\0';
    e.lastActivity = steadyMillis();
    // Forces a new connection; the pool might otherwise offer another one that the server has
    // given up.
    if (curl->easy_setopt(e.easy, CURLOPT_FRESH_CONNECT, 1L) != CURLE_OK ||
        curl->multi_add_handle(multi, e.easy) != CURLM_OK) {
      fail(*t, std::make_exception_ptr(BrokenTransferError("the exchange could not be sent again")));
      return;
    }
    e.inMulti = true;
    running[t.get()] = t;
    countActive();
  }

  void finishDone(const std::shared_ptr<Transfer>& t, CURLcode code) {
    if (code != CURLE_OK && mayResend(*t, code)) {
      resend(t);
      return;
    }
    // Done before the reader is woken, so the transfer no longer counts as active when its end is
    // seen.
    detach(*t);
    auto shared = t->shared.lock();
    if (code == CURLE_OK && !shared->headDone && !shared->error) {
      // libcurl takes a connection closed inside the head for a complete answer.
      shared->error = std::make_exception_ptr(BrokenTransferError("the connection closed inside the answer's head"));
    } else if (code != CURLE_OK && !shared->error) {
      shared->error = mapFailure(t->engine, code);
    }
    shared->finished = true;
    shared->wake();
  }

  // Waits for the first command, then loads the library and makes the multi handle; false
  // when the engine closes first or the library is unavailable (every transfer then fails
  // with why).
  bool load() {
    {
      std::unique_lock lock(mutex);
      // An engine that is never used sleeps here and loads nothing.
      commanded.wait(lock, [this] { return stopping || !commands.empty(); });
      if (stopping) return false;
    }
    std::shared_ptr<const Curl> loaded;
    CURLM* made = nullptr;
    std::exception_ptr failure;
    try {
      // Loading can take time and runs without the mutex, so callers can go on queueing commands.
      loaded = loadCurl(options.library);
      made = loaded->multi_init();
      if (!made) throw TransportError("TRANSPORT", "libcurl could not make a multi handle");
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(mutex);
    // Published together under the mutex: submit sees either an engine that is still loading or
    // the final outcome.
    curl = std::move(loaded);
    multi = made;
    unavailable = failure;
    return multi != nullptr;
  }

  void run() {
    if (load()) loop();

    // Closing, or never started: whoever still waits learns that the transfer is gone.
    std::vector<std::pair<Command, std::shared_ptr<Transfer>>> pending;
    std::exception_ptr why;
    {
      std::lock_guard lock(mutex);
      // By now stopping or unavailable is set and submit refuses everything, so nothing can be
      // queued after this swap.
      pending.swap(commands);
      why = unavailable;
    }
    if (!why) why = std::make_exception_ptr(BrokenTransferError("the engine is closed"));
    for (auto& [command, t] : pending) {
      if (command == Command::Add) fail(*t, why);
    }
    // A copy, because detach erases from `running` during the walk; it also keeps each transfer
    // alive until it has been failed.
    auto still = running;
    for (auto& [raw, t] : still) {
      detach(*t);
      fail(*t, why);
    }
  }

  void loop() {
    for (;;) {
      std::vector<std::pair<Command, std::shared_ptr<Transfer>>> batch;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        // Taken out in one go, so the commands are applied in their order without holding the
        // mutex.
        batch.swap(commands);
      }
      for (auto& [command, t] : batch) apply(command, t);

      int stillRunning = 0;
      // Moves all transfers as far as they can go without blocking; the callbacks above run inside
      // this call.
      curl->multi_perform(multi, &stillRunning);
      int left = 0;
      while (CURLMsg* msg = curl->multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        // Copied now, because msg is no longer valid once finishDone removes the handle.
        const CURLcode code = msg->data.result;
        Transfer* raw = nullptr;
        curl->easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
        auto it = running.find(raw);
        if (it == running.end()) continue;
        auto t = it->second;
        finishDone(t, code);
      }

      // The socket limit is ours: libcurl's low-speed check counts whole seconds only.
      const std::int64_t now = steadyMillis();
      // Sleeps for a second at most; nearer deadlines shorten this. With the last activity at
      // 10000 and a limit of 300, the deadline is 10300, and at 10120 the wait becomes 180.
      long wait = 1000;
      std::vector<std::shared_ptr<Transfer>> idle;
      for (auto& [raw, t] : running) {
        // A paused transfer is silent because its reader is behind, so it must not run into the
        // socket limit.
        if (!t->engine.socketMillis || t->shared.lock()->paused) continue;
        const std::int64_t deadline = t->engine.lastActivity + *t->engine.socketMillis;
        if (now >= deadline) {
          // Collected first and failed after the walk, since detach changes the map being walked.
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
      curl->multi_timeout(multi, &curlWait);
      // -1 means that libcurl has no timer of its own; otherwise its next timer may shorten the
      // wait.
      if (curlWait >= 0) wait = std::min(wait, curlWait);
      if (!idle.empty()) wait = 0;
      // Returns early on socket activity or on multi_wakeup, so a new command does not wait for
      // the timeout.
      curl->multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long>(wait, 0)), nullptr);
    }
  }
};

namespace {

// The reader's end of a transfer. SharedSide has room for one waiter, so there may be only one
// next in progress at a time.
class CurlBody final : public BodySource {
 public:
  CurlBody(std::shared_ptr<CurlEngine::Core> core, std::shared_ptr<Transfer> t)
      : core_(std::move(core)), t_(std::move(t)) {}
  ~CurlBody() override { release(); }

  async::Task<std::optional<std::string>> next() override {
    // A wake says only that something changed, so each round looks at the state afresh.
    for (;;) {
      co_await async::ensureActive();
      std::optional<std::string> chunk;
      bool resume = false;
      {
        auto shared = t_->shared.lock();
        // Chunks come before the error, so whatever arrived before a break is still delivered; the
        // end is reported only when neither is left.
        if (!shared->chunks.empty()) {
          chunk = std::move(shared->chunks.front());
          shared->chunks.pop_front();
          shared->buffered -= chunk->size();
          // With a limit of 1000 and chunks of 600 and 700 queued, taking the first leaves 700,
          // which is below the limit, so the transfer may go on.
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
        // Checked again under the lock, because the engine may have added something since the look
        // above; a waiter stored now would miss that wake.
        if (!shared->chunks.empty() || shared->error || shared->finished || shared->released) {
          shared.unlock();
          w->wake();
          return;
        }
        shared->waiter = std::move(w);
      };
      auto core = core_;
      // Owns copies of both pointers, so it does not depend on this object when the cancellation
      // arrives.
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
      // A finished transfer has already left libcurl and needs no command.
      abort = !shared->finished;
    }
    if (abort) {
      // Queueing may allocate and throw, and an exception leaving this noexcept function would end
      // the process.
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

// The thread starts only after make_shared has returned, because start needs shared_from_this to
// work.
CurlEngine::CurlEngine(Options options) : core_(std::make_shared<Core>(options)) { core_->start(); }

CurlEngine::~CurlEngine() { core_->shutdown(); }

std::size_t CurlEngine::activeTransfers() const { return core_->activeCount.load(); }

bool CurlEngine::waitUntilIdle(std::chrono::milliseconds limit) const {
  std::unique_lock lock(core_->idleMutex);
  // False when the limit passes with transfers still active.
  return core_->idleChanged.wait_for(lock, limit, [this] { return core_->activeCount.load() == 0; });
}

async::Task<EngineResponse> CurlEngine::execute(EngineRequest request) {
  // The coroutine uses this copy from here on and no longer touches the engine object, which may
  // be closed while it waits.
  auto core = core_;
  auto t = std::make_shared<Transfer>(core->options.maxBufferedBodyBytes, std::move(request));
  // Comes before the Add, so a caller that is already cancelled sends nothing.
  co_await async::ensureActive();
  core->submit(Core::Command::Add, t);
  const auto arm = [t](detail::EngineWaiterPtr w) {
    auto shared = t->shared.lock();
    // `finished` counts too, since a transfer that fails early never gets a head.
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
    // The head decides, not the error: if the transfer broke after its head, the answer is still
    // returned and the failure appears when the body is read.
    if (!shared->headDone) {
      if (shared->error) std::rethrow_exception(shared->error);
      throw BrokenTransferError("no answer");
    }
    out.status = shared->status;
    out.headers = shared->headers;
  }
  // From here on the body is responsible for the transfer: dropping it before the end aborts the
  // exchange.
  out.body = std::make_shared<CurlBody>(core, t);
  co_return out;
}

}  // namespace talvora::platform::http
