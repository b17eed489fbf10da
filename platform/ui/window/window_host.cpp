#include "platform/ui/window/window_host.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <boost/asio/post.hpp>

#include "platform/async/affinity.hpp"
#include "platform/ui/draw/canvas.hpp"
#include "platform/ui/input/clipboard.hpp"
#include "platform/ui/input/input_router.hpp"
#include "platform/ui/runtime/frame_clock.hpp"
#include "platform/ui/text/text_layout.hpp"
#include "platform/ui/window/sdl_library.hpp"
#include "platform/ui/window/window_host_impl.hpp"

namespace talvora::ui {

namespace {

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

// Fonts load while the display library loads and starts; the first frame needs both. The
// thread is joined before the host's constructor returns, so the main thread is the only
// one laying out text afterwards.
std::jthread loadFontsMeanwhile() {
  return std::jthread([] {
    try {
      prepareTextLayout();
    } catch (...) {
      // The first frame meets the failure again, on the main thread.
    }
  });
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

}  // namespace

WindowHost::Impl::Impl(async::Executor ex, WindowHostOptions o)
    : executor(ex), options(std::move(o)), composition(ex), events(ex), frames(ex) {
  composition.setClipboard(std::make_shared<SdlClipboard>([this] { pumpSoon(); }));
}

WindowHost::WindowHost(async::Executor executor, WindowHostOptions options)
    : impl_(std::make_unique<Impl>(executor, std::move(options))) {
  async::assertOnExecutor(executor);
  Impl& s = *impl_;
  useComposeCache();
  const std::jthread fonts = loadFontsMeanwhile();
  s.startVideo();
  s.readScale();
  const SDL_Rect opened = s.openWindow();
  s.fitFrameToWorkArea(opened);
  s.followShownDisplay();
  s.takeEvents();
  s.updateInterval();
  s.followAppearance();
  s.followPhase();
  s.listen();
  s.watchLoop();
  s.openPresenter();
  s.startFirstFrame();
}

void WindowHost::Impl::startVideo() {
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
    events.clientRepeat = true;
    if (!wayland) {
      // Guessed wrong (X11 failed over to Wayland): again with a surface to draw into.
      sdl().QuitSubSystem(SDL_INIT_VIDEO);
      sdl().SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "1");
      if (sdl().InitSubSystem(SDL_INIT_VIDEO) != 0)
        throw std::runtime_error(std::string("no display: ") + sdl().GetError());
    }
  }
}

// Opened at its size in dp, as large as the display's work area takes; that size.
SDL_Rect WindowHost::Impl::openWindow() {
  const SDL_Rect fit =
      fitWorkArea(scale.displayIndex, static_cast<int>(std::lround(options.width.value * scale.density)),
                  static_cast<int>(std::lround(options.height.value * scale.density)));
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (options.hidden) flags |= SDL_WINDOW_HIDDEN;
  window = sdl().CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED_DISPLAY(scale.displayIndex),
                              SDL_WINDOWPOS_CENTERED_DISPLAY(scale.displayIndex), fit.w, fit.h, flags);
  if (!window) {
    sdl().QuitSubSystem(SDL_INIT_VIDEO);
    throw std::runtime_error(std::string("cannot open a window: ") + sdl().GetError());
  }
  return fit;
}

// The frame the window manager adds must fit as well.
void WindowHost::Impl::fitFrameToWorkArea(const SDL_Rect& fit) {
  int top = 0, left = 0, bottom = 0, right = 0;
  if (sdl().GetWindowBordersSize(window, &top, &left, &bottom, &right) == 0 && (top + bottom > 0 || left + right > 0)) {
    SDL_Rect area;
    if (sdl().GetDisplayUsableBounds(scale.displayIndex, &area) == 0 &&
        (fit.w + left + right > area.w || fit.h + top + bottom > area.h)) {
      sdl().SetWindowSize(window, std::max(1, std::min(fit.w, area.w - left - right)),
                          std::max(1, std::min(fit.h, area.h - top - bottom)));
      sdl().SetWindowPosition(window, SDL_WINDOWPOS_CENTERED_DISPLAY(scale.displayIndex),
                              SDL_WINDOWPOS_CENTERED_DISPLAY(scale.displayIndex));
    }
  }
}

void WindowHost::Impl::takeEvents() {
  sdl().EventState(SDL_DROPTEXT, SDL_ENABLE);
  sdl().EventState(SDL_DROPFILE, SDL_ENABLE);
  sdl().StopTextInput();  // only while a text field has focus
}

void WindowHost::Impl::followAppearance() {
  dark.setValue(systemDarkAppearance());
  desktopAppearance = onSystemAppearanceChange([executor = executor, weak = self.ref()] {
    boost::asio::post(executor, [weak] {
      if (Impl* host = weak.get()) host->dark.setValue(systemDarkAppearance());
    });
  });
  darkSub = dark.subscribe(executor, [this](const bool&) { updateEnvironment(); });
  updateEnvironment();
}

void WindowHost::Impl::followPhase() {
  focused = (sdl().GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
  minimized = options.hidden;
  updatePhase();
}

void WindowHost::Impl::listen() {
  composition.setInvalidationListener([this] { schedule(); });
  frameClock(executor).setFrameRequestListener([this] { schedule(); });
  composition.input().setTextInputListener([this](bool on) { showTextInput(on); });
}

void WindowHost::Impl::startFirstFrame() {
  pump();
  // The server's share of the first frame, queued last: it works on it while the first frame
  // is composed, and nothing here waits on it before the frame is presented.
  if (presentation.presenter) presentation.presenter->prepareFirstPresent();
  keepWindowContents(window);
  schedule();
}

void WindowHost::Impl::updateEnvironment() {
  Environment env = composition.environment();
  env.density = Density{scale.density, options.fontScale * scale.desktop.fontScale};
  env.darkTheme = dark.value();
  composition.setEnvironment(env);
}

void WindowHost::Impl::updatePhase() {
  const WindowPhase next = minimized ? WindowPhase::Background : focused ? WindowPhase::Active : WindowPhase::Inactive;
  if (next == phase.value()) return;
  phase.setValue(next);
  if (phaseHandler) phaseHandler(next);
}

void WindowHost::Impl::deliver(const std::string& url) {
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

void WindowHost::Impl::requestQuit() {
  if (!quitHandler) return;
  try {
    quitHandler();
  } catch (...) {
    composition.reportError(std::current_exception());
  }
}

// Every public call comes on the window's loop (checked where assertions are on).
WindowHost::~WindowHost() {
  Impl& s = *impl_;
  async::assertOnExecutor(s.executor);
  s.alive = false;
  s.self.revoke();
  frameClock(s.executor).setFrameRequestListener(nullptr);
  s.composition.setInvalidationListener(nullptr);
  s.composition.input().setTextInputListener(nullptr);
  // After this no pushing thread is inside the watch.
  sdl().DelEventWatch(&Impl::wakeForPush, &s);
  s.frames.timer.cancel();
  s.events.fallbackTimer.cancel();
  s.events.repeatTimer.cancel();
  boost::system::error_code ignored;
  s.events.signals.cancel(ignored);
  s.events.signals.clear(ignored);
  if (s.events.display) s.events.display->cancel();
  s.desktopAppearance.reset();
  s.darkSub.reset();
  s.surfaceTouched();
  s.exported.reset();  // before its surface goes
  s.releaseDrawing();
  s.presentation.presenter.reset();
  sdl().SetCursor(sdl().GetDefaultCursor());
  for (SDL_Cursor* c : s.events.cursors)
    if (c) sdl().FreeCursor(c);
  sdl().DestroyWindow(s.window);
  sdl().QuitSubSystem(SDL_INIT_VIDEO);
}

void WindowHost::setContent(std::function<void()> content) {
  async::assertOnExecutor(impl_->executor);
  impl_->composition.setContent(std::move(content));
}

Composition& WindowHost::composition() {
  async::assertOnExecutor(impl_->executor);
  return impl_->composition;
}

async::StateFlow<WindowPhase> WindowHost::phase() const {
  async::assertOnExecutor(impl_->executor);
  return impl_->phase.asStateFlow();
}

void WindowHost::setPhaseHandler(std::function<void(WindowPhase)> handler) {
  async::assertOnExecutor(impl_->executor);
  impl_->phaseHandler = std::move(handler);
}

async::StateFlow<bool> WindowHost::darkAppearance() const {
  async::assertOnExecutor(impl_->executor);
  return impl_->dark.asStateFlow();
}

void WindowHost::setDarkAppearance(bool dark) {
  async::assertOnExecutor(impl_->executor);
  impl_->dark.setValue(dark);
}

void WindowHost::setOpenUrlHandler(std::function<void(const std::string&)> handler) {
  async::assertOnExecutor(impl_->executor);
  impl_->urlHandler = std::move(handler);
  auto pending = std::move(impl_->pendingUrls);
  impl_->pendingUrls.clear();
  for (const auto& u : pending) impl_->deliver(u);
}

void WindowHost::deliverUrl(const std::string& url) {
  async::assertOnExecutor(impl_->executor);
  impl_->deliver(url);
}

void WindowHost::setQuitHandler(std::function<void()> handler) {
  async::assertOnExecutor(impl_->executor);
  impl_->quitHandler = std::move(handler);
}

void WindowHost::raise() {
  async::assertOnExecutor(impl_->executor);
  if (sdl().GetWindowFlags(impl_->window) & SDL_WINDOW_MINIMIZED) sdl().RestoreWindow(impl_->window);
  sdl().RaiseWindow(impl_->window);
  impl_->pumpSoon();
}

void WindowHost::pumpEvents() {
  async::assertOnExecutor(impl_->executor);
  impl_->pump();
}

void WindowHost::requestFrame() {
  async::assertOnExecutor(impl_->executor);
  impl_->schedule();
}

std::uint64_t WindowHost::framesDrawn() const {
  async::assertOnExecutor(impl_->executor);
  return impl_->frames.drawn;
}

void WindowHost::setFirstFrameListener(std::function<void()> listener) {
  async::assertOnExecutor(impl_->executor);
  impl_->frames.firstListener = std::move(listener);
  if (impl_->frames.drawn > 0) impl_->tellFirstFrame();
}

const WindowHost::FrameTimes& WindowHost::lastFrameTimes() const {
  async::assertOnExecutor(impl_->executor);
  return impl_->frames.times;
}

void WindowHost::setFrameListener(std::function<void()> listener) {
  async::assertOnExecutor(impl_->executor);
  impl_->frames.listener = std::move(listener);
}

void WindowHost::setKeyListener(std::function<bool(const DeviceKey&)> listener) {
  async::assertOnExecutor(impl_->executor);
  // The display server's own key events come only while someone listens.
  sdl().EventState(SDL_SYSWMEVENT, listener ? SDL_ENABLE : SDL_DISABLE);
  impl_->events.keyListener = std::move(listener);
  impl_->events.dropping = Impl::Events::Dropping::Nothing;
}

Offset WindowHost::screenPosition() const {
  async::assertOnExecutor(impl_->executor);
  int x = 0, y = 0;
  sdl().GetWindowPosition(impl_->window, &x, &y);
  return {static_cast<float>(x), static_cast<float>(y)};
}

std::uint64_t WindowHost::drawingSurfacesMade() const {
  async::assertOnExecutor(impl_->executor);
  return impl_->presentation.surfacesMade;
}

const DamageRegion& WindowHost::lastRepaint() const {
  async::assertOnExecutor(impl_->executor);
  return impl_->presentation.lastRepaint;
}

PointerIcon WindowHost::pointerIcon() const {
  async::assertOnExecutor(impl_->executor);
  return impl_->events.icon;
}

float WindowHost::density() const {
  async::assertOnExecutor(impl_->executor);
  return impl_->scale.density;
}

Size WindowHost::sizePx() const {
  async::assertOnExecutor(impl_->executor);
  return impl_->sizePx();
}

std::string WindowHost::foreignHandle() const {
  Impl& s = *impl_;
  async::assertOnExecutor(s.executor);
  if (!s.scale.scaledOutputs) return foreignWindowHandle(s.window);
  if (!s.exported) {
    s.exported = exportWaylandWindow(s.window);
    s.pumpSoon();  // the answer may have come with events for the display library
  }
  return *s.exported ? "wayland:" + (*s.exported)->handle() : std::string();
}

bool WindowHost::saveScreenshot(const std::string& path) {
  Impl& s = *impl_;
  async::assertOnExecutor(s.executor);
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
