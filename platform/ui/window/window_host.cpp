#include "platform/ui/window/window_host.hpp"

#include <SDL.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/async/time.hpp"
#include "platform/ui/draw/canvas.hpp"
#include "platform/ui/input/clipboard.hpp"
#include "platform/ui/input/input_router.hpp"
#include "platform/ui/input/pointer.hpp"
#include "platform/ui/input/scroll_state.hpp"
#include "platform/ui/runtime/frame_clock.hpp"

namespace talvora::ui {

// A duplicate of the display connection's descriptor, or -1 (display_connection.cpp).
int displayConnectionFd(SDL_Window* window);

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

float densityFrom(const WindowHostOptions& o) {
  if (o.density && std::isfinite(*o.density) && *o.density > 0) return *o.density;
  if (const char* env = std::getenv("TALVORA_UI_DENSITY"); env && *env) {
    const float d = std::strtof(env, nullptr);
    if (std::isfinite(d) && d > 0 && d <= 8) return d;
  }
  float ddpi = 0;
  if (SDL_GetDisplayDPI(0, &ddpi, nullptr, nullptr) == 0 && ddpi > 0) return std::clamp(ddpi / 96.0f, 1.0f, 4.0f);
  return 1;
}

// The system clipboard, through SDL (text only).
class SdlClipboard final : public Clipboard {
 public:
  std::optional<std::string> text() const override {
    if (!SDL_HasClipboardText()) return std::nullopt;
    char* t = SDL_GetClipboardText();
    if (!t) return std::nullopt;
    std::string out(t);
    SDL_free(t);
    return out;
  }
  void setText(const std::string& text) override { SDL_SetClipboardText(text.c_str()); }
};

}  // namespace

struct WindowHost::Impl {
  explicit Impl(async::Executor ex) : executor(ex), composition(ex), frameTimer(ex), fallbackTimer(ex) {
    composition.setClipboard(std::make_shared<SdlClipboard>());
  }

  async::Executor executor;
  WindowHostOptions options;
  SDL_Window* window = nullptr;
  Composition composition;
  async::MutableStateFlow<WindowPhase> phase{WindowPhase::Inactive};
  async::MutableStateFlow<bool> dark{false};
  async::Subscription darkSub;
  std::function<void(const std::string&)> urlHandler;
  std::vector<std::string> pendingUrls;
  std::function<void()> quitHandler;
  boost::asio::steady_timer frameTimer;
  boost::asio::steady_timer fallbackTimer;
  std::unique_ptr<boost::asio::posix::stream_descriptor> display;
  bool frameScheduled = false;
  bool alive = true;
  std::chrono::steady_clock::time_point lastFrame{};
  std::chrono::nanoseconds interval{16'666'667};
  std::uint64_t frames = 0;
  float density = 1;
  bool focused = false, minimized = false;
  Offset lastPointer;
  std::shared_ptr<bool> token = std::make_shared<bool>(true);

  Size sizePx() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    return {static_cast<float>(w), static_cast<float>(h)};
  }

  void updateEnvironment() {
    Environment env = composition.environment();
    env.density = Density{density, options.fontScale};
    env.darkTheme = dark.value();
    composition.setEnvironment(env);
  }

  void updatePhase() {
    phase.setValue(minimized ? WindowPhase::Background : focused ? WindowPhase::Active : WindowPhase::Inactive);
  }

  void armDisplay() {
    if (!display) return;
    std::weak_ptr<bool> weak = token;
    display->async_wait(boost::asio::posix::stream_descriptor::wait_read, [this, weak](boost::system::error_code ec) {
      if (ec || weak.expired()) return;
      pump();
      armDisplay();
    });
  }

  void armFallback() {
    // Without a display connection to watch, poll the event queue a few times a second.
    std::weak_ptr<bool> weak = token;
    fallbackTimer.expires_after(std::chrono::milliseconds(50));
    fallbackTimer.async_wait([this, weak](boost::system::error_code ec) {
      if (ec || weak.expired()) return;
      pump();
      armFallback();
    });
  }

  void schedule() {
    if (frameScheduled || !alive) return;
    frameScheduled = true;
    const auto now = std::chrono::steady_clock::now();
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

  void render() {
    if (minimized) return;
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (!target) return;
    const int w = target->w, h = target->h;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    Canvas canvas(cr);
    composition.frame({static_cast<float>(w), static_cast<float>(h)}, &canvas);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(cairo_image_surface_get_data(surface), w, h, 32,
                                                          cairo_image_surface_get_stride(surface), SDL_PIXELFORMAT_ARGB8888);
    if (src) {
      SDL_BlitSurface(src, nullptr, target, nullptr);
      SDL_FreeSurface(src);
      SDL_UpdateWindowSurface(window);
    }
    cairo_surface_destroy(surface);
    ++frames;
    if (composition.needsFrame() || frameClock(executor).hasAwaiters()) schedule();
  }

  void handle(const SDL_Event& e) {
    InputRouter& in = composition.input();
    switch (e.type) {
      case SDL_QUIT:
        if (quitHandler) quitHandler();
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            focused = true;
            // The system appearance may have changed while we were in the back.
            dark.setValue(systemDarkAppearance());
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST: focused = false; break;
          case SDL_WINDOWEVENT_LEAVE: composition.input().pointerExit(); break;
          case SDL_WINDOWEVENT_MINIMIZED:
          case SDL_WINDOWEVENT_HIDDEN: minimized = true; break;
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_SHOWN: minimized = false; break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_EXPOSED: composition.invalidate(Phase::Layout); break;
          default: break;
        }
        updatePhase();
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) in.pointerDown({static_cast<float>(e.button.x), static_cast<float>(e.button.y)});
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) in.pointerUp({static_cast<float>(e.button.x), static_cast<float>(e.button.y)});
        break;
      case SDL_MOUSEMOTION:
        lastPointer = {static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)};
        if (e.motion.state & SDL_BUTTON_LMASK) in.pointerMove(lastPointer);
        else in.pointerHover(lastPointer);
        break;
      case SDL_MOUSEWHEEL: {
        const float step = wheelStepPx(Density{density, 1});
        in.wheel(lastPointer, {-e.wheel.preciseX * step, -e.wheel.preciseY * step});
        break;
      }
      case SDL_KEYDOWN: {
        KeyEvent k;
        k.key = keyOf(e.key.keysym.sym);
        k.shift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
        k.ctrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
        k.name = SDL_GetKeyName(e.key.keysym.sym);
        in.key(k);
        break;
      }
      case SDL_TEXTINPUT: in.text({TextInputEvent::Kind::Commit, e.text.text, 0}); break;
      case SDL_TEXTEDITING: in.text({TextInputEvent::Kind::Composing, e.edit.text, e.edit.start}); break;
      case SDL_DROPTEXT:
      case SDL_DROPFILE:
        if (e.drop.file) {
          deliver(e.drop.file);
          SDL_free(e.drop.file);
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

  void pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e);
  }
};

WindowHost::WindowHost(async::Executor executor, WindowHostOptions options) : impl_(std::make_unique<Impl>(executor)) {
  Impl& s = *impl_;
  s.options = options;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw std::runtime_error(std::string("no display: ") + SDL_GetError());
  s.density = densityFrom(options);
  const int w = static_cast<int>(std::lround(options.width.value * s.density));
  const int h = static_cast<int>(std::lround(options.height.value * s.density));
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (options.hidden) flags |= SDL_WINDOW_HIDDEN;
  s.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (!s.window) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
  }
  SDL_EventState(SDL_DROPTEXT, SDL_ENABLE);
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  SDL_StopTextInput();  // only while a text field has focus
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) {
    s.interval = std::chrono::nanoseconds(1'000'000'000 / mode.refresh_rate);
  }
  s.dark.setValue(systemDarkAppearance());
  s.darkSub = s.dark.subscribe(executor, [this](const bool&) { impl_->updateEnvironment(); });
  s.updateEnvironment();
  s.focused = (SDL_GetWindowFlags(s.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
  s.minimized = options.hidden;
  s.updatePhase();

  s.composition.setInvalidationListener([this] { impl_->schedule(); });
  frameClock(executor).setFrameRequestListener([this] { impl_->schedule(); });
  s.composition.input().setTextInputListener([this](bool on) {
    if (on) {
      SDL_StartTextInput();
      if (auto r = impl_->composition.input().textInputRect()) {
        SDL_Rect rect{static_cast<int>(r->left), static_cast<int>(r->top), static_cast<int>(r->width()),
                      static_cast<int>(r->height())};
        SDL_SetTextInputRect(&rect);
      }
    } else {
      SDL_StopTextInput();
    }
  });

  if (const int fd = displayConnectionFd(s.window); fd >= 0) {
    s.display = std::make_unique<boost::asio::posix::stream_descriptor>(executor, fd);
  }
  if (s.display) s.armDisplay();
  else s.armFallback();
  s.pump();
  s.schedule();
}

WindowHost::~WindowHost() {
  Impl& s = *impl_;
  s.alive = false;
  s.token.reset();
  frameClock(s.executor).setFrameRequestListener(nullptr);
  s.composition.setInvalidationListener(nullptr);
  s.composition.input().setTextInputListener(nullptr);
  s.frameTimer.cancel();
  s.fallbackTimer.cancel();
  if (s.display) s.display->cancel();
  s.darkSub.reset();
  SDL_DestroyWindow(s.window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void WindowHost::setContent(std::function<void()> content) { impl_->composition.setContent(std::move(content)); }
Composition& WindowHost::composition() { return impl_->composition; }
async::StateFlow<WindowPhase> WindowHost::phase() const { return impl_->phase.asStateFlow(); }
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
void WindowHost::pumpEvents() { impl_->pump(); }
void WindowHost::requestFrame() { impl_->schedule(); }
std::uint64_t WindowHost::framesDrawn() const { return impl_->frames; }
float WindowHost::density() const { return impl_->density; }
Size WindowHost::sizePx() const { return impl_->sizePx(); }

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
