#pragma once
// The window host's insides, kept apart by concern: the loop and the input it reads
// (window_events.cpp), the frames' scheduling and drawing (window_frames.cpp), the density
// and the window's size (window_scale.cpp), what frames are drawn into and how they reach
// the display (window_presentation.cpp). The start, the observables and the public calls
// are in window_host.cpp. One object on the loop's thread: every part reads the others.

#include <SDL.h>
#include <cairo.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/base/weak_ref.hpp"
#include "platform/ui/draw/damage.hpp"
#include "platform/ui/input/pointer.hpp"
#include "platform/ui/runtime/composition.hpp"
#include "platform/ui/window/desktop_scale.hpp"
#include "platform/ui/window/frame_presenter.hpp"
#include "platform/ui/window/wayland_export.hpp"
#include "platform/ui/window/window_host.hpp"

namespace talvora::ui {

struct WindowHost::Impl {
  Impl(async::Executor ex, WindowHostOptions options);

  async::Executor executor;
  WindowHostOptions options;
  SDL_Window* window = nullptr;
  Composition composition;
  // Handlers that may outlive the host read null from its destruction on.
  platform::base::WeakRefSource<Impl> self{this};
  bool alive = true;

  // The start, step by step (window_host.cpp, unless named otherwise).
  void startVideo();
  void readScale();  // window_scale.cpp
  SDL_Rect openWindow();
  void fitFrameToWorkArea(const SDL_Rect& opened);
  void followShownDisplay();  // window_scale.cpp
  void takeEvents();
  void followAppearance();
  void followPhase();
  void listen();
  void watchLoop();      // window_events.cpp
  void openPresenter();  // window_presentation.cpp
  void startFirstFrame();

  // Observables and handlers (window_host.cpp).
  async::MutableStateFlow<WindowPhase> phase{WindowPhase::Inactive};
  async::MutableStateFlow<bool> dark{false};
  async::Subscription darkSub;
  // The desktop's switches of its colour scheme, heard while this lives.
  std::shared_ptr<void> desktopAppearance;
  std::function<void(const std::string&)> urlHandler;
  std::vector<std::string> pendingUrls;
  std::function<void()> quitHandler;
  std::function<void(WindowPhase)> phaseHandler;
  bool focused = false, minimized = false;
  // Asked for once, when another program's dialog first needs the window as its parent.
  std::optional<std::unique_ptr<WaylandExport>> exported;
  void updateEnvironment();
  void updatePhase();
  void deliver(const std::string& url);
  void requestQuit();

  // The loop and the input (window_events.cpp).
  struct Events {
    explicit Events(async::Executor ex) : fallbackTimer(ex), repeatTimer(ex), signals(ex, SIGINT, SIGTERM) {}
    boost::asio::steady_timer fallbackTimer;
    // Wayland leaves key repeat to the client: the display library makes the repeats when it
    // is pumped, so while a key is held the host pumps at a steady rate.
    bool clientRepeat = false;
    int keysHeld = 0;
    boost::asio::steady_timer repeatTimer;
    boost::asio::signal_set signals;
    std::unique_ptr<boost::asio::posix::stream_descriptor> display;
    bool pumpPosted = false;
    std::uint64_t handled = 0;
    std::thread::id loopThread = std::this_thread::get_id();
    platform::base::WeakRef<Impl> wake;  // set once, before the watch is added
    // As of the last key event handled: the events are handled after the display library
    // read them all, so its own idea of the keyboard may already be that of a later event.
    bool shiftHeld = false;
    Offset lastPointer;
    PointerIcon icon = PointerIcon::Default;
    std::array<SDL_Cursor*, 3> cursors{};
    std::function<bool(const DeviceKey&)> keyListener;
    // A key a listener took: its press (and the text it types) or its release, dropped when
    // the display library reports it right after.
    enum class Dropping { Nothing, Press, Text, Release } dropping = Dropping::Nothing;
  } events;
  bool dropped(const SDL_Event& e);
  void armDisplay();
  void armFallback();
  void armRepeat();
  void keyHeld(const SDL_KeyboardEvent& k);
  static int SDLCALL wakeForPush(void* data, SDL_Event*);
  void pumpPushed(int tries);
  void armSignals();
  void pumpSoon();
  void pump();
  void handle(const SDL_Event& e, FrameTimes::Time readAt);
  void updateCursor();
  void showTextInput(bool on);

  // The frames (window_frames.cpp).
  struct Frames {
    explicit Frames(async::Executor ex) : timer(ex) {}
    boost::asio::steady_timer timer;
    bool scheduled = false;
    std::chrono::steady_clock::time_point last{};
    std::chrono::nanoseconds interval{16'666'667};
    std::uint64_t drawn = 0;
    FrameTimes times;
    FrameTimes::Time inputRead{};  // the first input since the last frame
    FrameTimes::Time invalidated{};
    std::function<void()> firstListener;
    std::function<void()> listener;
  } frames;
  void schedule();
  void render();
  void tellFirstFrame();

  // The density and the window's size (window_scale.cpp).
  struct Scale {
    float density = 1;
    DesktopScale desktop;
    int displayIndex = 0;
    int shownDisplay = 0;
    // A compositor that scales its outputs (Wayland) sizes and places windows in points of
    // its own, each as many pixels as the output's scale; elsewhere a point is a pixel.
    bool scaledOutputs = false;
    float pointScale = 1;  // pixels per point, as of the last look
    // What the window's size in points was chosen for: the frames are dp times the density
    // in pixels, whatever the scale of the output.
    struct SizedFor {
      float pointScale = 1, density = 1;
    } sizedFor;
  } scale;
  Size sizePx() const;
  Size sizePoints() const;
  float measuredPointScale() const;
  Offset pixelsAt(int x, int y) const;
  float densityHere() const;
  void updateInterval();
  void displayChanged(int index);
  void followScale();
  // The largest window of the wanted size that fits the display's work area (the part that
  // panels and docks leave free).
  static SDL_Rect fitWorkArea(int display, int w, int h);

  // What frames are drawn into and how they reach the display (window_presentation.cpp).
  // Where a frame is drawn: the presenter's image or the window surface.
  struct Target {
    SDL_Surface* surface = nullptr;  // the window surface, when drawn into that
    void* pixels = nullptr;
    int w = 0, h = 0, pitch = 0;
    Uint32 format = SDL_PIXELFORMAT_ARGB8888;
    bool mustLock = false;
  };
  struct Presentation {
    // Frames go from an image shared with the X server straight onto the window while it
    // can be had, else through the display library's window surface.
    // On Wayland a renderer of the display library takes them, at the size in pixels.
    std::unique_ptr<FramePresenter> presenter;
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
  } presentation;
  std::optional<Target> frameTarget();
  void touchFirstSurface();
  void surfaceTouched();
  void releaseDrawing();
  cairo_surface_t* drawingSurface(const Target& target);
  void present(const Target& target);
};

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
// A fixed density (the options, else TALVORA_UI_DENSITY) overrides the display's
// (window_scale.cpp).
std::optional<float> fixedDensity(const WindowHostOptions& o);

}  // namespace talvora::ui
