#include "platform/ui/window/window_host.hpp"

#include <cairo.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/async/time.hpp"
#include "platform/ui/draw/canvas.hpp"
#include "platform/ui/draw/damage.hpp"
#include "platform/ui/input/clipboard.hpp"
#include "platform/ui/input/input_router.hpp"
#include "platform/ui/input/pointer.hpp"
#include "platform/ui/input/scroll_state.hpp"
#include "platform/ui/runtime/color.hpp"
#include "platform/ui/runtime/frame_clock.hpp"
#include "platform/ui/text/text_layout.hpp"
#include "platform/ui/window/desktop_scale.hpp"
#include "platform/ui/window/renderer_presenter.hpp"
#include "platform/ui/window/sdl_library.hpp"
#include "platform/ui/window/wayland_export.hpp"
#include "platform/ui/window/x11_presenter.hpp"

namespace talvora::ui {

// A duplicate of the display connection's descriptor, or -1 (display_connection.cpp).
int displayConnectionFd(SDL_Window* window);
// Asks the X server to keep what the window shows (display_connection.cpp). Without it a
// server that composites nothing draws each first frame into screen memory it maps anew.
void keepWindowContents(SDL_Window* window);
// The key of an X11 key event, else nothing (display_connection.cpp).
std::optional<DeviceKey> deviceKeyOf(const SDL_SysWMmsg* msg);
// "x11:<id in hex>", or empty off X11 (display_connection.cpp).
std::string foreignWindowHandle(SDL_Window* window);
// The window's toplevel exported, on Wayland when the compositor can (display_connection.cpp).
std::unique_ptr<WaylandExport> exportWaylandWindow(SDL_Window* window);

namespace {

Key keyOf(SDL_Keycode k) {
  switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::Enter;
    case SDLK_SPACE: return Key::Space;
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_UP: return Key::Up;
    case SDLK_DOWN: return Key::Down;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_TAB: return Key::Tab;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_a: return Key::A;
    case SDLK_c: return Key::C;
    case SDLK_v: return Key::V;
    case SDLK_x: return Key::X;
    case SDLK_y: return Key::Y;
    case SDLK_z: return Key::Z;
    default: return Key::Other;
  }
}

// A fixed density (the options, else TALVORA_UI_DENSITY) overrides the display's.
std::optional<float> fixedDensity(const WindowHostOptions& o) {
  if (o.density && std::isfinite(*o.density) && *o.density > 0) return *o.density;
  if (const char* env = std::getenv("TALVORA_UI_DENSITY"); env && *env) {
    const float d = std::strtof(env, nullptr);
    if (std::isfinite(d) && d > 0 && d <= 8) return d;
  }
  return std::nullopt;
}

// outputScale: the scale of the compositor's output the window is on, where the compositor
// scales its outputs (Wayland); it takes the place of the display's resolution there, as the
// desktop's own toolkits read no resolution on such a display.
float displayDensity(const WindowHostOptions& o, const DesktopScale& desktop, int display,
                     std::optional<float> outputScale) {
  if (auto fixed = fixedDensity(o)) return *fixed;
  if (o.displayDensity) {
    if (auto d = o.displayDensity(display); d && std::isfinite(*d) && *d > 0) return std::min(*d, 8.0f);
  }
  if (desktop.density) return *desktop.density;
  if (outputScale) return std::clamp(*outputScale, 1.0f, 8.0f);
  float ddpi = 0;
  if (sdl().GetDisplayDPI(display, &ddpi, nullptr, nullptr) == 0 && ddpi > 0)
    return std::clamp(ddpi / 96.0f, 1.0f, 4.0f);
  return 1;
}

// The largest window of the wanted size that fits the display's work area (the part that
// panels and docks leave free).
SDL_Rect fitWorkArea(int display, int w, int h) {
  SDL_Rect area{0, 0, w, h};
  if (sdl().GetDisplayUsableBounds(display, &area) != 0 || area.w <= 0 || area.h <= 0) return {0, 0, w, h};
  return {area.x, area.y, std::clamp(w, 1, area.w), std::clamp(h, 1, area.h)};
}

// Opening the input method makes the display library parse the locale's Compose table
// (half a megabyte of text) on every start; it keeps the parsed table in a cache directory
// instead, but only in one that exists and only its user may write to. Ours, unless the
// environment names one. Before any thread starts: the environment is not thread-safe.
void useComposeCache() {
  if (std::getenv("XCOMPOSECACHE")) return;
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path dir;
  if (cache && *cache == '/')
    dir = cache;
  else if (home && *home == '/')
    dir = std::filesystem::path(home) / ".cache";
  else
    return;
  dir /= "talvora/compose";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return;
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
  if (ec) return;
  ::setenv("XCOMPOSECACHE", dir.c_str(), 0);
}

// The system clipboard, through SDL (text only). Reading it makes a round trip to the
// display server, which may move other events into the display library's queue.
class SdlClipboard final : public Clipboard {
 public:
  explicit SdlClipboard(std::function<void()> used) : used_(std::move(used)) {}
  std::optional<std::string> text() const override {
    struct Done {
      const std::function<void()>& fn;
      ~Done() { fn(); }
    } done{used_};
    if (!sdl().HasClipboardText()) return std::nullopt;
    char* t = sdl().GetClipboardText();
    if (!t) return std::nullopt;
    std::string out(t);
    sdl().free(t);
    return out;
  }
  void setText(const std::string& text) override {
    sdl().SetClipboardText(text.c_str());
    used_();
  }

 private:
  std::function<void()> used_;
};

// Whether the display library will take a Wayland display: asked for first, or the only
// display there is (it tries X11 first).
bool waylandLikely() {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (asked && *asked) return std::string_view(asked).starts_with("wayland");
  const char* x11 = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  return (!x11 || !*x11) && wl && *wl;
}

bool isInput(Uint32 type) {
  switch (type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEWHEEL:
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING: return true;
    default: return false;
  }
}

SDL_SystemCursor systemCursor(PointerIcon icon) {
  switch (icon) {
    case PointerIcon::Hand: return SDL_SYSTEM_CURSOR_HAND;
    case PointerIcon::Text: return SDL_SYSTEM_CURSOR_IBEAM;
    case PointerIcon::Default: break;
  }
  return SDL_SYSTEM_CURSOR_ARROW;
}

}  // namespace

struct WindowHost::Impl {
  explicit Impl(async::Executor ex)
      : executor(ex),
        composition(ex),
        frameTimer(ex),
        fallbackTimer(ex),
        repeatTimer(ex),
        signals(ex, SIGINT, SIGTERM) {
    composition.setClipboard(std::make_shared<SdlClipboard>([this] { pumpSoon(); }));
  }

  async::Executor executor;
  WindowHostOptions options;
  SDL_Window* window = nullptr;
  Composition composition;
  async::MutableStateFlow<WindowPhase> phase{WindowPhase::Inactive};
  async::MutableStateFlow<bool> dark{false};
  async::Subscription darkSub;
  // The desktop's switches of its colour scheme, heard while this lives.
  std::shared_ptr<bool> heard = std::make_shared<bool>(true);
  std::shared_ptr<void> desktopAppearance;
  std::function<void(const std::string&)> urlHandler;
  std::vector<std::string> pendingUrls;
  std::function<void()> quitHandler;
  std::function<void(WindowPhase)> phaseHandler;
  std::function<void()> firstFrameListener;
  std::function<void()> frameListener;
  std::function<bool(const DeviceKey&)> keyListener;
  // A key a listener took: its press (and the text it types) or its release, dropped when
  // the display library reports it right after.
  enum class Dropping { Nothing, Press, Text, Release } dropping = Dropping::Nothing;
  // Whether the event is the taken key's, to be dropped.
  bool dropped(const SDL_Event& e) {
    if (dropping == Dropping::Nothing) return false;
    const Dropping was = dropping;
    dropping = Dropping::Nothing;
    if (e.type == SDL_KEYDOWN && was == Dropping::Press) {
      dropping = Dropping::Text;
      return true;
    }
    if (e.type == SDL_TEXTINPUT && was == Dropping::Text) {
      dropping = Dropping::Text;
      return true;
    }
    return e.type == SDL_KEYUP && was == Dropping::Release;
  }
  boost::asio::steady_timer frameTimer;
  boost::asio::steady_timer fallbackTimer;
  // Wayland leaves key repeat to the client: the display library makes the repeats when it
  // is pumped, so while a key is held the host pumps at a steady rate.
  bool clientRepeat = false;
  int keysHeld = 0;
  boost::asio::steady_timer repeatTimer;
  boost::asio::signal_set signals;
  std::unique_ptr<boost::asio::posix::stream_descriptor> display;
  bool frameScheduled = false;
  bool pumpPosted = false;
  bool alive = true;
  std::chrono::steady_clock::time_point lastFrame{};
  std::chrono::nanoseconds interval{16'666'667};
  std::uint64_t frames = 0;
  FrameTimes times;
  FrameTimes::Time inputRead{};  // the first input since the last frame
  FrameTimes::Time invalidated{};
  float density = 1;
  DesktopScale desktop;
  int displayIndex = 0;
  int shownDisplay = 0;
  bool focused = false, minimized = false;
  // As of the last key event handled: the events are handled after the display library
  // read them all, so its own idea of the keyboard may already be that of a later event.
  bool shiftHeld = false;
  Offset lastPointer;
  PointerIcon icon = PointerIcon::Default;
  std::array<SDL_Cursor*, 3> cursors{};
  // Frames go from an image shared with the X server straight onto the window while it
  // can be had, else through the display library's window surface.
  // On Wayland a renderer of the display library takes them, at the size in pixels.
  std::unique_ptr<FramePresenter> presenter;
  // Where a frame is drawn: the presenter's image or the window surface.
  struct Target {
    SDL_Surface* surface = nullptr;  // the window surface, when drawn into that
    void* pixels = nullptr;
    int w = 0, h = 0, pitch = 0;
    Uint32 format = SDL_PIXELFORMAT_ARGB8888;
    bool mustLock = false;
  };
  // What the frames are drawn into: the target's own pixels when their layout suits the
  // drawing library, else a surface of ours copied into them.
  struct Drawing {
    Target target;
    cairo_surface_t* surface = nullptr;
    SDL_Surface* staging = nullptr;  // wraps surface when it is ours
  } drawing;
  // The window's pixels stay between frames: each frame repaints and presents what changed.
  DamageTracker damage;
  DamageRegion lastRepaint;
  bool presentWhole = true;  // the display lost what it showed (exposed, resized)
  std::uint64_t surfacesMade = 0;
  // Touches the pages of the window's first surface while the first frame is composed.
  std::jthread firstSurfacePages;
  std::shared_ptr<bool> token = std::make_shared<bool>(true);

  // Asked for once, when another program's dialog first needs the window as its parent.
  std::optional<std::unique_ptr<WaylandExport>> exported;
  // A compositor that scales its outputs (Wayland) sizes and places windows in points of
  // its own, each as many pixels as the output's scale; elsewhere a point is a pixel.
  bool scaledOutputs = false;
  float pointScale = 1;  // pixels per point, as of the last look
  // What the window's size in points was chosen for: the frames are dp times the density in
  // pixels, whatever the scale of the output.
  struct SizedFor {
    float pointScale = 1, density = 1;
  } sizedFor;

  Size sizePx() const {
    int w = 0, h = 0;
    sdl().GetWindowSizeInPixels(window, &w, &h);
    return {static_cast<float>(w), static_cast<float>(h)};
  }
  Size sizePoints() const {
    int w = 0, h = 0;
    sdl().GetWindowSize(window, &w, &h);
    return {static_cast<float>(w), static_cast<float>(h)};
  }
  float measuredPointScale() const {
    const Size points = sizePoints(), px = sizePx();
    if (points.width <= 0 || px.width <= 0) return 1;
    return px.width / points.width;
  }
  Offset pixelsAt(int x, int y) const {
    return {static_cast<float>(x) * pointScale, static_cast<float>(y) * pointScale};
  }

  float densityHere() const {
    return displayDensity(options, desktop, displayIndex,
                          scaledOutputs ? std::optional<float>(pointScale) : std::nullopt);
  }

  void updateEnvironment() {
    Environment env = composition.environment();
    env.density = Density{density, options.fontScale * desktop.fontScale};
    env.darkTheme = dark.value();
    composition.setEnvironment(env);
  }

  void updatePhase() {
    const WindowPhase next = minimized ? WindowPhase::Background
                             : focused ? WindowPhase::Active
                                       : WindowPhase::Inactive;
    if (next == phase.value()) return;
    phase.setValue(next);
    if (phaseHandler) phaseHandler(next);
  }

  void updateInterval() {
    SDL_DisplayMode mode;
    if (sdl().GetCurrentDisplayMode(displayIndex, &mode) == 0 && mode.refresh_rate > 0) {
      interval = std::chrono::nanoseconds(1'000'000'000 / mode.refresh_rate);
    }
  }

  // The window went to another display: take its density, keeping the size in dp.
  void displayChanged(int index) {
    if (index < 0 || index == displayIndex) return;
    displayIndex = index;
    updateInterval();
    followScale();
  }

  // The output's scale or the density changed (the window went to another output, or the
  // compositor scales it anew): the frames take the new density, and the window keeps its
  // size in dp, in points as many as that takes at the output's scale.
  void followScale() {
    if (scaledOutputs) pointScale = measuredPointScale();
    const float next = densityHere();
    if (next == sizedFor.density && pointScale == sizedFor.pointScale) return;
    const Size points = sizePoints();
    const float ratio = (next / pointScale) / (sizedFor.density / sizedFor.pointScale);
    sizedFor = {pointScale, next};
    if (ratio != 1) {
      surfaceTouched();  // resizing may replace the surface
      const SDL_Rect fit = fitWorkArea(displayIndex, static_cast<int>(std::lround(points.width * ratio)),
                                       static_cast<int>(std::lround(points.height * ratio)));
      sdl().SetWindowSize(window, fit.w, fit.h);
    }
    if (next != density) {
      density = next;
      updateEnvironment();
    }
    presentWhole = true;
    composition.invalidate(Phase::Layout);
    pumpSoon();
  }

  void armDisplay() {
    if (!display) return;
    std::weak_ptr<bool> weak = token;
    display->async_wait(boost::asio::posix::stream_descriptor::wait_read, [this, weak](boost::system::error_code ec) {
      if (ec || weak.expired()) return;
      pump();
      if (!weak.expired()) armDisplay();
    });
  }

  void armFallback() {
    // Without a display connection to watch, poll the event queue a few times a second.
    std::weak_ptr<bool> weak = token;
    fallbackTimer.expires_after(std::chrono::milliseconds(50));
    fallbackTimer.async_wait([this, weak](boost::system::error_code ec) {
      if (ec || weak.expired()) return;
      pump();
      if (!weak.expired()) armFallback();
    });
  }

  void armRepeat() {
    std::weak_ptr<bool> weak = token;
    repeatTimer.expires_after(std::chrono::milliseconds(10));
    repeatTimer.async_wait([this, weak](boost::system::error_code ec) {
      if (ec || weak.expired()) return;
      pump();
      if (!weak.expired() && keysHeld > 0) armRepeat();
    });
  }

  void keyHeld(const SDL_KeyboardEvent& k) {
    if (k.repeat) return;
    const bool wasHeld = keysHeld > 0;
    keysHeld = std::max(0, keysHeld + (k.state == SDL_PRESSED ? 1 : -1));
    if (clientRepeat && !wasHeld && keysHeld > 0) armRepeat();
  }

  // Events that other threads push into the display library's queue arrive on no
  // connection: whoever pushes one wakes the loop to pump it. The watch hears of an event
  // just before it is queued, so the loop looks again a moment later until it is there.
  static int SDLCALL wakeForPush(void* data, SDL_Event*) {
    auto* self = static_cast<Impl*>(data);
    if (std::this_thread::get_id() == self->loopThread) return 0;
    boost::asio::post(self->executor, [self, weak = self->wakeToken] {
      if (!weak.expired()) self->pumpPushed(10);
    });
    return 0;
  }
  void pumpPushed(int tries) {
    const std::uint64_t before = eventsHandled;
    pump();
    if (eventsHandled != before || tries <= 1 || !alive) return;
    auto timer = std::make_shared<boost::asio::steady_timer>(executor, std::chrono::milliseconds(1));
    std::weak_ptr<bool> weak = token;
    timer->async_wait([this, weak, timer, tries](boost::system::error_code ec) {
      if (!ec && !weak.expired()) pumpPushed(tries - 1);
    });
  }
  std::uint64_t eventsHandled = 0;
  std::thread::id loopThread = std::this_thread::get_id();
  std::weak_ptr<bool> wakeToken;  // set once, before the watch is added

  // SIGINT and SIGTERM ask to quit like closing the window does; handled on the loop, so
  // they need no display traffic to be noticed.
  void armSignals() {
    std::weak_ptr<bool> weak = token;
    signals.async_wait([this, weak](boost::system::error_code ec, int number) {
      if (ec || weak.expired()) return;
      if (!quitHandler) {
        // Nobody to ask: the signal does what it does to any process.
        boost::system::error_code ignored;
        signals.clear(ignored);
        std::signal(number, SIG_DFL);
        std::raise(number);
        return;
      }
      requestQuit();
      if (!weak.expired()) armSignals();
    });
  }

  // Any call into the display library may read the connection and queue the events it
  // finds there, where the watch on the connection no longer sees them: whoever calls into
  // it outside the pump asks for a pump right after.
  void pumpSoon() {
    if (pumpPosted || !alive) return;
    pumpPosted = true;
    std::weak_ptr<bool> weak = token;
    boost::asio::post(executor, [this, weak] {
      if (weak.expired()) return;
      pumpPosted = false;
      pump();
    });
  }

  void schedule() {
    if (frameScheduled || !alive) return;
    frameScheduled = true;
    const auto now = std::chrono::steady_clock::now();
    invalidated = now;
    const auto at = std::max(now, lastFrame + interval);
    std::weak_ptr<bool> weak = token;
    frameTimer.expires_at(at);
    frameTimer.async_wait([this, weak](boost::system::error_code ec) {
      if (ec || weak.expired()) return;
      frameScheduled = false;
      lastFrame = std::chrono::steady_clock::now();
      auto& clock = frameClock(executor);
      if (clock.hasAwaiters()) clock.sendFrame(async::timeService(executor).nowMillis() * 1000000);
      // Draw after the coroutines that this frame resumed have run.
      boost::asio::post(executor, [this, weak] {
        if (!weak.expired()) render();
      });
    });
  }

  std::optional<Target> frameTarget() {
    if (presenter) {
      const Size px = sizePx();
      if (auto p = presenter->pixels(static_cast<int>(px.width), static_cast<int>(px.height))) {
        return Target{nullptr,   p->data,   p->width,
                      p->height, p->stride, p->alpha ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB888,
                      false};
      }
      // No image can be shared any more: the window surface from now on.
      releaseDrawing();
      presenter.reset();
    }
    SDL_Surface* s = sdl().GetWindowSurface(window);
    if (!s) return std::nullopt;
    return Target{s, s->pixels, s->w, s->h, s->pitch, s->format->format, SDL_MUSTLOCK(s)};
  }

  // What the first frame is drawn into is new memory: the first frame would fault its pages
  // in one by one as it draws (costly on virtual machines). A thread does it now, writing
  // back what it reads; it is done before anything else uses the memory, or it may be
  // replaced.
  void touchFirstSurface() {
    const std::optional<Target> target = frameTarget();
    if (!target || !target->pixels || target->mustLock) return;
    auto* pixels = static_cast<unsigned char*>(target->pixels);
    const std::size_t size = static_cast<std::size_t>(target->pitch) * static_cast<std::size_t>(target->h);
    firstSurfacePages = std::jthread([pixels, size] {
      const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
#if defined(MADV_POPULATE_WRITE)
      // The pages mapped in one call where the kernel can (Linux 5.14), cheaper than a fault
      // each; a virtual machine's host may still map them in only on the first write, so the
      // writes follow.
      const auto from = reinterpret_cast<std::uintptr_t>(pixels) & ~(page - 1);
      const std::size_t length = reinterpret_cast<std::uintptr_t>(pixels) + size - from;
      ::madvise(reinterpret_cast<void*>(from), length, MADV_POPULATE_WRITE);
#endif
      for (std::size_t at = 0; at < size; at += page) {
        volatile unsigned char* p = pixels + at;
        *p = *p;
      }
    });
  }

  void surfaceTouched() {
    if (firstSurfacePages.joinable()) firstSurfacePages.join();
  }

  void releaseDrawing() {
    if (drawing.staging) sdl().FreeSurface(drawing.staging);
    if (drawing.surface) cairo_surface_destroy(drawing.surface);
    drawing = {};
  }

  // The surface for this frame: made again only when the target changes.
  cairo_surface_t* drawingSurface(const Target& target) {
    const Target& was = drawing.target;
    if (drawing.surface && was.surface == target.surface && was.pixels == target.pixels && was.w == target.w &&
        was.h == target.h && was.pitch == target.pitch) {
      return drawing.surface;
    }
    releaseDrawing();
    const Uint32 f = target.format;
    const cairo_format_t format = f == SDL_PIXELFORMAT_ARGB8888 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    const bool direct = (f == SDL_PIXELFORMAT_ARGB8888 || f == SDL_PIXELFORMAT_RGB888) && !target.mustLock &&
                        target.pitch == cairo_format_stride_for_width(format, target.w);
    // Only the window surface can be copied into.
    if (!direct && !target.surface) return nullptr;
    cairo_surface_t* surface = direct ? cairo_image_surface_create_for_data(static_cast<unsigned char*>(target.pixels),
                                                                            format, target.w, target.h, target.pitch)
                                      : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, target.w, target.h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      return nullptr;
    }
    drawing = {target, surface, nullptr};
    if (!direct) {
      drawing.staging =
          sdl().CreateRGBSurfaceWithFormatFrom(cairo_image_surface_get_data(surface), target.w, target.h, 32,
                                               cairo_image_surface_get_stride(surface), SDL_PIXELFORMAT_ARGB8888);
      if (!drawing.staging) {
        releaseDrawing();
        return nullptr;
      }
    }
    ++surfacesMade;
    damage.reset();
    presentWhole = true;
    return surface;
  }

  void render() {
    if (minimized) return;
    surfaceTouched();
    const std::optional<Target> target = frameTarget();
    cairo_surface_t* surface = target ? drawingSurface(*target) : nullptr;
    if (surface) {
      FrameTimes t{inputRead, invalidated, lastFrame};
      inputRead = {};
      const Size size{static_cast<float>(target->w), static_cast<float>(target->h)};
      composition.frame(size, nullptr);
      t.composed = std::chrono::steady_clock::now();
      cairo_t* cr = cairo_create(surface);
      Canvas canvas(cr);
      lastRepaint = composition.frameDamaged(size, canvas, damage, Color::white());
      cairo_destroy(cr);
      cairo_surface_flush(surface);
      t.drawn = std::chrono::steady_clock::now();
      present(*target);
      t.presented = std::chrono::steady_clock::now();
      times = t;
      ++frames;
      if (frames == 1) {
        std::weak_ptr<bool> weak = token;
        tellFirstFrame();
        if (weak.expired()) return;  // the listener closed the window
      }
      if (frameListener) frameListener();
      // The layout may have moved under a pointer that stands still.
      updateCursor();
    }
    // Presenting waits for the display server, reading what it sent meanwhile.
    pumpSoon();
    if (composition.needsFrame() || frameClock(executor).hasAwaiters()) schedule();
  }

  void present(const Target& target) {
    std::vector<SDL_Rect> rects;
    if (presentWhole) {
      presentWhole = false;
      rects.push_back({0, 0, target.w, target.h});
    } else {
      if (lastRepaint.empty()) return;
      rects.reserve(lastRepaint.rects().size());
      for (const Rect& r : lastRepaint.rects())
        rects.push_back({static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.width()),
                         static_cast<int>(r.height())});
    }
    if (!target.surface) {
      presenter->present(rects);
      return;
    }
    if (drawing.staging) {
      for (SDL_Rect r : rects) {
        SDL_Rect to = r;
        sdl().UpperBlit(drawing.staging, &r, target.surface, &to);
      }
    }
    sdl().UpdateWindowSurfaceRects(window, rects.data(), static_cast<int>(rects.size()));
  }

  void tellFirstFrame() {
    auto listener = std::move(firstFrameListener);
    firstFrameListener = nullptr;
    if (!listener) return;
    try {
      listener();
    } catch (...) {
      composition.reportError(std::current_exception());
    }
  }

  void updateCursor() {
    const PointerIcon want = composition.input().pointerIcon();
    if (want == icon) return;
    icon = want;
    SDL_Cursor*& c = cursors[static_cast<std::size_t>(want)];
    if (!c) c = sdl().CreateSystemCursor(systemCursor(want));
    if (c) sdl().SetCursor(c);
    pumpSoon();
  }

  void requestQuit() {
    if (!quitHandler) return;
    try {
      quitHandler();
    } catch (...) {
      composition.reportError(std::current_exception());
    }
  }

  void handle(const SDL_Event& e, FrameTimes::Time readAt) {
    InputRouter& in = composition.input();
    if (inputRead == FrameTimes::Time{} && isInput(e.type)) inputRead = readAt;
    if (e.type != SDL_SYSWMEVENT && dropped(e)) {
      if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        shiftHeld = (e.key.keysym.mod & KMOD_SHIFT) != 0;
        keyHeld(e.key);
      }
      return;
    }
    switch (e.type) {
      case SDL_QUIT: requestQuit(); break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            focused = true;
            // The system appearance may have changed while we were in the back.
            dark.setValue(systemDarkAppearance());
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            focused = false;
            shiftHeld = false;
            keysHeld = 0;
            break;
          case SDL_WINDOWEVENT_MINIMIZED:
          case SDL_WINDOWEVENT_HIDDEN: minimized = true; break;
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_SHOWN: minimized = false; break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            // Also told when only the output's scale changed, the size in points kept.
            if (scaledOutputs) followScale();
            [[fallthrough]];
          case SDL_WINDOWEVENT_EXPOSED:
            presentWhole = true;
            composition.invalidate(Phase::Layout);
            break;
          case SDL_WINDOWEVENT_LEAVE: in.pointerExit(); break;
          case SDL_WINDOWEVENT_DISPLAY_CHANGED: displayChanged(e.window.data1); break;
          case SDL_WINDOWEVENT_MOVED:
            // Where the display library says the window now is, when that changed.
            if (const int shown = sdl().GetWindowDisplayIndex(window); shown != shownDisplay) {
              shownDisplay = shown;
              displayChanged(shown);
            }
            break;
          default: break;
        }
        updatePhase();
        break;
      case SDL_MOUSEBUTTONDOWN:
        lastPointer = pixelsAt(e.button.x, e.button.y);
        if (e.button.button == SDL_BUTTON_LEFT) in.pointerDown(lastPointer);
        break;
      case SDL_MOUSEBUTTONUP:
        lastPointer = pixelsAt(e.button.x, e.button.y);
        if (e.button.button == SDL_BUTTON_LEFT) in.pointerUp(lastPointer);
        break;
      case SDL_MOUSEMOTION:
        lastPointer = pixelsAt(e.motion.x, e.motion.y);
        if (e.motion.state & SDL_BUTTON_LMASK)
          in.pointerMove(lastPointer);
        else
          in.pointerHover(lastPointer);
        break;
      case SDL_MOUSEWHEEL: {
        // The display library counts up for a turn away from the person and to the right;
        // scrolls count up toward the end of the content, which lies down and to the right.
        const float step = wheelStepPx(Density{density, 1});
        in.wheel(lastPointer, {e.wheel.preciseX * step, -e.wheel.preciseY * step}, shiftHeld);
        break;
      }
      case SDL_SYSWMEVENT:
        if (keyListener) {
          if (const std::optional<DeviceKey> k = deviceKeyOf(e.syswm.msg)) {
            bool taken = false;
            try {
              taken = keyListener(*k);
            } catch (...) {
              composition.reportError(std::current_exception());
            }
            if (taken) dropping = k->pressed ? Dropping::Press : Dropping::Release;
          }
        }
        break;
      case SDL_KEYUP:
        shiftHeld = (e.key.keysym.mod & KMOD_SHIFT) != 0;
        keyHeld(e.key);
        break;
      case SDL_KEYDOWN: {
        shiftHeld = (e.key.keysym.mod & KMOD_SHIFT) != 0;
        keyHeld(e.key);
        KeyEvent k;
        k.key = keyOf(e.key.keysym.sym);
        k.shift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
        k.ctrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
        k.alt = (e.key.keysym.mod & KMOD_ALT) != 0;
        k.name = sdl().GetKeyName(e.key.keysym.sym);
        in.key(k);
        break;
      }
      case SDL_TEXTINPUT: in.text({TextInputEvent::Kind::Commit, e.text.text, 0}); break;
      case SDL_TEXTEDITING: in.text({TextInputEvent::Kind::Composing, e.edit.text, e.edit.start}); break;
      case SDL_DROPTEXT:
      case SDL_DROPFILE:
        if (e.drop.file) {
          deliver(e.drop.file);
          sdl().free(e.drop.file);
        }
        break;
      default: break;
    }
  }

  void deliver(const std::string& url) {
    if (urlHandler) {
      try {
        urlHandler(url);
      } catch (...) {
        composition.reportError(std::current_exception());
      }
    } else {
      pendingUrls.push_back(url);
    }
  }

  // Handles everything queued; a handler may close the window (and destroy the host).
  void pump() {
    std::weak_ptr<bool> weak = token;
    const auto readAt = std::chrono::steady_clock::now();
    SDL_Event e;
    while (sdl().PollEvent(&e)) {
      ++eventsHandled;
      handle(e, readAt);
      if (weak.expired()) return;
    }
    updateCursor();
  }
};

WindowHost::WindowHost(async::Executor executor, WindowHostOptions options) : impl_(std::make_unique<Impl>(executor)) {
  useComposeCache();
  // Fonts load while the display library loads and starts; the first frame needs both.
  // Joined before this returns, so the main thread is the only one laying out text
  // afterwards.
  std::jthread fonts([] {
    try {
      prepareTextLayout();
    } catch (...) {
      // The first frame meets the failure again, on the main thread.
    }
  });
  Impl& s = *impl_;
  s.options = options;
  // The software framebuffer is what we draw into: without this SDL would load the GL
  // stack at start-up on X11 only to ask which vendor drives the screen. A Wayland display
  // has no window surface but the one a renderer provides.
  const bool wayland = waylandLikely();
  sdl().SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, wayland ? "1" : "0");
  // The host turns SIGINT and SIGTERM into quit requests itself (armSignals).
  sdl().SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // SDL keeps the screen saver (and with it the desktop's idle lock) off for as long as video
  // runs, as a game would; a reading app leaves the desktop's idle settings alone, and the
  // start makes no inhibit call over the bus.
  sdl().SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (sdl().InitSubSystem(SDL_INIT_VIDEO) != 0)
    throw std::runtime_error(std::string("no display: ") + sdl().GetError());
  if (const char* driver = sdl().GetCurrentVideoDriver(); driver && std::string_view(driver) == "wayland") {
    s.clientRepeat = true;
    if (!wayland) {
      // Guessed wrong (X11 failed over to Wayland): again with a surface to draw into.
      sdl().QuitSubSystem(SDL_INIT_VIDEO);
      sdl().SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "1");
      if (sdl().InitSubSystem(SDL_INIT_VIDEO) != 0)
        throw std::runtime_error(std::string("no display: ") + sdl().GetError());
    }
  }
  // The desktop's own scale, read once; its X resources only when nothing fixes the density.
  const char* videoDriver = sdl().GetCurrentVideoDriver();
  s.desktop = desktopScale(!fixedDensity(options) && videoDriver && std::string_view(videoDriver) == "x11");
  s.scaledOutputs = videoDriver && std::string_view(videoDriver) == "wayland";
  s.displayIndex = 0;  // where a centred window opens
  // On Wayland the output's scale is known once the window is there: sized for a scale of 1
  // until then.
  s.density = s.densityHere();
  s.sizedFor = {1, s.density};
  const SDL_Rect fit = fitWorkArea(s.displayIndex, static_cast<int>(std::lround(options.width.value * s.density)),
                                   static_cast<int>(std::lround(options.height.value * s.density)));
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (options.hidden) flags |= SDL_WINDOW_HIDDEN;
  s.window = sdl().CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED_DISPLAY(s.displayIndex),
                                SDL_WINDOWPOS_CENTERED_DISPLAY(s.displayIndex), fit.w, fit.h, flags);
  if (!s.window) {
    sdl().QuitSubSystem(SDL_INIT_VIDEO);
    throw std::runtime_error(std::string("cannot open a window: ") + sdl().GetError());
  }
  // The frame the window manager adds must fit as well.
  int top = 0, left = 0, bottom = 0, right = 0;
  if (sdl().GetWindowBordersSize(s.window, &top, &left, &bottom, &right) == 0 &&
      (top + bottom > 0 || left + right > 0)) {
    SDL_Rect area;
    if (sdl().GetDisplayUsableBounds(s.displayIndex, &area) == 0 &&
        (fit.w + left + right > area.w || fit.h + top + bottom > area.h)) {
      sdl().SetWindowSize(s.window, std::max(1, std::min(fit.w, area.w - left - right)),
                          std::max(1, std::min(fit.h, area.h - top - bottom)));
      sdl().SetWindowPosition(s.window, SDL_WINDOWPOS_CENTERED_DISPLAY(s.displayIndex),
                              SDL_WINDOWPOS_CENTERED_DISPLAY(s.displayIndex));
    }
  }
  if (const int shown = sdl().GetWindowDisplayIndex(s.window); shown >= 0 && shown != s.displayIndex) {
    s.displayIndex = shown;
    s.density = s.densityHere();
    s.sizedFor.density = s.density;
  }
  s.shownDisplay = s.displayIndex;
  // Before anything is drawn or presented: a Wayland window shows nothing until then.
  if (s.scaledOutputs) s.followScale();
  sdl().EventState(SDL_DROPTEXT, SDL_ENABLE);
  sdl().EventState(SDL_DROPFILE, SDL_ENABLE);
  sdl().StopTextInput();  // only while a text field has focus
  s.updateInterval();
  s.dark.setValue(systemDarkAppearance());
  s.desktopAppearance = onSystemAppearanceChange([executor, alive = std::weak_ptr<bool>(s.heard), impl = &s] {
    boost::asio::post(executor, [alive, impl] {
      if (alive.lock()) impl->dark.setValue(systemDarkAppearance());
    });
  });
  s.darkSub = s.dark.subscribe(executor, [this](const bool&) { impl_->updateEnvironment(); });
  s.updateEnvironment();
  s.focused = (sdl().GetWindowFlags(s.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
  s.minimized = options.hidden;
  s.updatePhase();

  s.composition.setInvalidationListener([this] { impl_->schedule(); });
  frameClock(executor).setFrameRequestListener([this] { impl_->schedule(); });
  s.composition.input().setTextInputListener([this](bool on) {
    if (on) {
      sdl().StartTextInput();
      if (auto r = impl_->composition.input().textInputRect()) {
        const float scale = impl_->pointScale;  // the rectangle is in points
        SDL_Rect rect{static_cast<int>(r->left / scale), static_cast<int>(r->top / scale),
                      static_cast<int>(std::ceil(r->width() / scale)),
                      static_cast<int>(std::ceil(r->height() / scale))};
        sdl().SetTextInputRect(&rect);
      }
    } else {
      sdl().StopTextInput();
    }
    impl_->pumpSoon();
  });

  if (const int fd = displayConnectionFd(s.window); fd >= 0) {
    s.display = std::make_unique<boost::asio::posix::stream_descriptor>(executor, fd);
  }
  if (s.display)
    s.armDisplay();
  else
    s.armFallback();
  s.wakeToken = s.token;
  sdl().AddEventWatch(&Impl::wakeForPush, &s);
  s.armSignals();
  if (s.scaledOutputs)
    s.presenter = RendererPresenter::open(s.window);
  else if (!std::getenv("TALVORA_UI_NO_SHARED_IMAGE"))
    s.presenter = X11Presenter::open(s.window);
  if (!options.hidden) s.touchFirstSurface();
  s.pump();
  // The server's share of the first frame, queued last: it works on it while the first frame
  // is composed, and nothing here waits on it before the frame is presented.
  if (auto* x11 = dynamic_cast<X11Presenter*>(s.presenter.get())) x11->readThroughOnServer();
  keepWindowContents(s.window);
  s.schedule();
}

WindowHost::~WindowHost() {
  Impl& s = *impl_;
  s.alive = false;
  s.token.reset();
  frameClock(s.executor).setFrameRequestListener(nullptr);
  s.composition.setInvalidationListener(nullptr);
  s.composition.input().setTextInputListener(nullptr);
  // After this no pushing thread is inside the watch.
  sdl().DelEventWatch(&Impl::wakeForPush, &s);
  s.frameTimer.cancel();
  s.fallbackTimer.cancel();
  s.repeatTimer.cancel();
  boost::system::error_code ignored;
  s.signals.cancel(ignored);
  s.signals.clear(ignored);
  if (s.display) s.display->cancel();
  s.desktopAppearance.reset();
  s.heard.reset();
  s.darkSub.reset();
  s.surfaceTouched();
  s.exported.reset();  // before its surface goes
  s.releaseDrawing();
  s.presenter.reset();
  sdl().SetCursor(sdl().GetDefaultCursor());
  for (SDL_Cursor* c : s.cursors)
    if (c) sdl().FreeCursor(c);
  sdl().DestroyWindow(s.window);
  sdl().QuitSubSystem(SDL_INIT_VIDEO);
}

void WindowHost::setContent(std::function<void()> content) { impl_->composition.setContent(std::move(content)); }
Composition& WindowHost::composition() { return impl_->composition; }
async::StateFlow<WindowPhase> WindowHost::phase() const { return impl_->phase.asStateFlow(); }
void WindowHost::setPhaseHandler(std::function<void(WindowPhase)> handler) { impl_->phaseHandler = std::move(handler); }
async::StateFlow<bool> WindowHost::darkAppearance() const { return impl_->dark.asStateFlow(); }
void WindowHost::setDarkAppearance(bool dark) { impl_->dark.setValue(dark); }

void WindowHost::setOpenUrlHandler(std::function<void(const std::string&)> handler) {
  impl_->urlHandler = std::move(handler);
  auto pending = std::move(impl_->pendingUrls);
  impl_->pendingUrls.clear();
  for (const auto& u : pending) impl_->deliver(u);
}

void WindowHost::deliverUrl(const std::string& url) { impl_->deliver(url); }
void WindowHost::setQuitHandler(std::function<void()> handler) { impl_->quitHandler = std::move(handler); }
void WindowHost::raise() {
  if (sdl().GetWindowFlags(impl_->window) & SDL_WINDOW_MINIMIZED) sdl().RestoreWindow(impl_->window);
  sdl().RaiseWindow(impl_->window);
  impl_->pumpSoon();
}
void WindowHost::pumpEvents() { impl_->pump(); }
void WindowHost::requestFrame() { impl_->schedule(); }
std::uint64_t WindowHost::framesDrawn() const { return impl_->frames; }
void WindowHost::setFirstFrameListener(std::function<void()> listener) {
  impl_->firstFrameListener = std::move(listener);
  if (impl_->frames > 0) impl_->tellFirstFrame();
}
const WindowHost::FrameTimes& WindowHost::lastFrameTimes() const { return impl_->times; }
void WindowHost::setFrameListener(std::function<void()> listener) { impl_->frameListener = std::move(listener); }

void WindowHost::setKeyListener(std::function<bool(const DeviceKey&)> listener) {
  // The display server's own key events come only while someone listens.
  sdl().EventState(SDL_SYSWMEVENT, listener ? SDL_ENABLE : SDL_DISABLE);
  impl_->keyListener = std::move(listener);
  impl_->dropping = Impl::Dropping::Nothing;
}
Offset WindowHost::screenPosition() const {
  int x = 0, y = 0;
  sdl().GetWindowPosition(impl_->window, &x, &y);
  return {static_cast<float>(x), static_cast<float>(y)};
}
std::uint64_t WindowHost::drawingSurfacesMade() const { return impl_->surfacesMade; }
const DamageRegion& WindowHost::lastRepaint() const { return impl_->lastRepaint; }
PointerIcon WindowHost::pointerIcon() const { return impl_->icon; }
float WindowHost::density() const { return impl_->density; }
Size WindowHost::sizePx() const { return impl_->sizePx(); }
std::string WindowHost::foreignHandle() const {
  Impl& s = *impl_;
  if (!s.scaledOutputs) return foreignWindowHandle(s.window);
  if (!s.exported) {
    s.exported = exportWaylandWindow(s.window);
    s.pumpSoon();  // the answer may have come with events for the display library
  }
  return *s.exported ? "wayland:" + (*s.exported)->handle() : std::string();
}

bool WindowHost::saveScreenshot(const std::string& path) {
  Impl& s = *impl_;
  const Size px = s.sizePx();
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(px.width), static_cast<int>(px.height));
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  Canvas canvas(cr);
  s.composition.frame(px, &canvas);
  cairo_destroy(cr);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace talvora::ui
