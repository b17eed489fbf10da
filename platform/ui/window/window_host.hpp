#pragma once
// A desktop window (SDL2) hosting one composition on the main thread's loop: events are
// pumped when the display connection has input or after the host itself used the
// connection, never by busy-waiting; a frame is drawn only while the composition is
// invalid or someone waits for a frame, at most at the display's rate. On X11 frames are
// drawn into an image shared with the server (TALVORA_UI_NO_SHARED_IMAGE=1 keeps them on
// the display library's window surface, as on other displays).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/async/state_flow.hpp"
#include "platform/async/task.hpp"
#include "platform/ui/draw/damage.hpp"
#include "platform/ui/input/pointer.hpp"
#include "platform/ui/layout/geometry.hpp"
#include "platform/ui/runtime/composition.hpp"
#include "platform/ui/window/device_key.hpp"

namespace talvora::ui {

// Where the app stands: in front with focus, visible without focus, or minimised/hidden.
enum class WindowPhase { Active, Inactive, Background };

struct WindowHostOptions {
  std::string title = "Talvora";
  Dp width{390};
  Dp height{844};
  // The first size, in dp; the window is made smaller where the display's work area is.
  // (Defaults above.) Pixels per dp: a fixed density, else TALVORA_UI_DENSITY, else the
  // desktop's scale (GDK_SCALE, else Xft.dpi of its X resources), else on Wayland the scale
  // of the output the window is on, else the density of the display the window is on; the
  // last two followed when the window moves or the output's scale changes. Frames are drawn
  // at the window's size in pixels, also where the compositor counts it in points (Wayland).
  std::optional<float> density;
  // The density of a display (by index) when the shell knows better than the desktop and
  // the DPI; none: they decide.
  std::function<std::optional<float>(int display)> displayDensity;
  float fontScale = 1;  // times the desktop's text scale (GDK_DPI_SCALE)
  bool resizable = true;
  bool hidden = false;
};

class WindowHost {
 public:
  // Opens the window; throws std::runtime_error when no display can be opened.
  WindowHost(async::Executor executor, WindowHostOptions options = {});
  ~WindowHost();
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  void setContent(std::function<void()> content);
  Composition& composition();

  // Observable phase and dark appearance; subscribers hear changes, not the first value.
  async::StateFlow<WindowPhase> phase() const;
  // Told of every change of the phase as it happens, unconflated (a shell that counts the
  // returns to the front must not miss one); not of the first phase.
  void setPhaseHandler(std::function<void(WindowPhase)> handler);
  async::StateFlow<bool> darkAppearance() const;
  // Platform integration (and tests) may set the appearance when the system reports it.
  void setDarkAppearance(bool dark);

  // Opened URLs (dropped text or files, or delivered by the shell); ones that arrive before
  // a handler is set are kept for it.
  void setOpenUrlHandler(std::function<void(const std::string&)> handler);
  void deliverUrl(const std::string& url);
  void setQuitHandler(std::function<void()> handler);
  // Brings the window to the front (out of the taskbar when minimised) and asks for the
  // input focus, as when a later start of the app hands over to this one.
  void raise();

  // Processes the events already queued (the loop does this by itself when input arrives).
  void pumpEvents();
  void requestFrame();
  std::uint64_t framesDrawn() const;
  // Told once, on the loop, right after the first frame reached the display (presenting
  // waits for the display server); at once when that happened already. Later frames do
  // not tell it.
  void setFirstFrameListener(std::function<void()> listener);
  // When the steps of the latest frame drawn happened, on the steady clock: the first input
  // read since the frame before (none: the epoch), the change that asked for the frame, the
  // frame's start (the next frame time of the display), its composition and layout done,
  // its drawing done and its present done (the display server has read the pixels).
  struct FrameTimes {
    using Time = std::chrono::steady_clock::time_point;
    Time input, invalidated, started, composed, drawn, presented;
  };
  const FrameTimes& lastFrameTimes() const;
  // Told on the loop after every frame the window presented (what assistive technology
  // reads follows the frames); nothing to stop.
  void setFrameListener(std::function<void()> listener);
  // Told of each key press and release before the window handles it (on X11); true drops
  // the key, with the text it types.
  void setKeyListener(std::function<bool(const DeviceKey&)> listener);
  // Where the window's content is on the screen, in pixels.
  Offset screenPosition() const;
  // How many times the host made the surface it draws frames into (once per window size).
  std::uint64_t drawingSurfacesMade() const;
  // The pixels the last frame repainted and presented (all of them after a resize).
  const DamageRegion& lastRepaint() const;
  // The pointer shape the window shows.
  PointerIcon pointerIcon() const;
  float density() const;
  // The frame's size, in the display's pixels.
  Size sizePx() const;
  // The window as another program's dialog names its parent: "x11:<id in hex>" on X11,
  // "wayland:<handle>" on Wayland where the compositor exports toplevels (the handle holds
  // while the window lives); else empty.
  std::string foreignHandle() const;
  // Draws the current frame into a PNG file.
  bool saveScreenshot(const std::string& path);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The platform's dark-appearance setting: TALVORA_DARK_APPEARANCE (1/0, true/false) when
// set, else whether a set GTK_THEME names a ":dark" theme, else the desktop's colour-scheme
// preference (the settings portal's; light when it has none). The first call waits for the
// portal's first answer, until the start's bus deadline.
bool systemDarkAppearance();
// Begins reading the desktop's preference, for a start that wants it by its first window.
void startReadingSystemAppearance();
// fn runs on the portal's thread whenever the desktop's preference changes, until the
// returned handle is dropped.
std::shared_ptr<void> onSystemAppearanceChange(std::function<void()> fn);

}  // namespace talvora::ui
