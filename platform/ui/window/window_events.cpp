// The window host's loop and the input it reads: events are pumped when the display
// connection has input, after the host itself used the connection, or when another thread
// pushed one; never by busy-waiting.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>

#include <boost/asio/post.hpp>

#include "platform/ui/input/input_router.hpp"
#include "platform/ui/input/scroll_state.hpp"
#include "platform/ui/window/sdl_library.hpp"
#include "platform/ui/window/window_host_impl.hpp"

namespace talvora::ui {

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

void WindowHost::Impl::watchLoop() {
  if (const int fd = displayConnectionFd(window); fd >= 0) {
    events.display = std::make_unique<boost::asio::posix::stream_descriptor>(executor, fd);
  }
  if (events.display)
    armDisplay();
  else
    armFallback();
  events.wake = self.ref();
  sdl().AddEventWatch(&Impl::wakeForPush, this);
  armSignals();
}

// Whether the event is the taken key's, to be dropped.
bool WindowHost::Impl::dropped(const SDL_Event& e) {
  using Dropping = Events::Dropping;
  Dropping& dropping = events.dropping;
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

void WindowHost::Impl::armDisplay() {
  if (!events.display) return;
  events.display->async_wait(boost::asio::posix::stream_descriptor::wait_read,
                             [this, weak = self.ref()](boost::system::error_code ec) {
                               if (ec || !weak) return;
                               pump();
                               if (weak) armDisplay();
                             });
}

void WindowHost::Impl::armFallback() {
  // Without a display connection to watch, poll the event queue a few times a second.
  events.fallbackTimer.expires_after(std::chrono::milliseconds(50));
  events.fallbackTimer.async_wait([this, weak = self.ref()](boost::system::error_code ec) {
    if (ec || !weak) return;
    pump();
    if (weak) armFallback();
  });
}

void WindowHost::Impl::armRepeat() {
  events.repeatTimer.expires_after(std::chrono::milliseconds(10));
  events.repeatTimer.async_wait([this, weak = self.ref()](boost::system::error_code ec) {
    if (ec || !weak) return;
    pump();
    if (weak && events.keysHeld > 0) armRepeat();
  });
}

void WindowHost::Impl::keyHeld(const SDL_KeyboardEvent& k) {
  if (k.repeat) return;
  const bool wasHeld = events.keysHeld > 0;
  events.keysHeld = std::max(0, events.keysHeld + (k.state == SDL_PRESSED ? 1 : -1));
  if (events.clientRepeat && !wasHeld && events.keysHeld > 0) armRepeat();
}

// Events that other threads push into the display library's queue arrive on no
// connection: whoever pushes one wakes the loop to pump it. The watch hears of an event
// just before it is queued, so the loop looks again a moment later until it is there.
int SDLCALL WindowHost::Impl::wakeForPush(void* data, SDL_Event*) {
  auto* host = static_cast<Impl*>(data);
  if (std::this_thread::get_id() == host->events.loopThread) return 0;
  boost::asio::post(host->executor, [host, weak = host->events.wake] {
    if (weak) host->pumpPushed(10);
  });
  return 0;
}

void WindowHost::Impl::pumpPushed(int tries) {
  const std::uint64_t before = events.handled;
  pump();
  if (events.handled != before || tries <= 1 || !alive) return;
  auto timer = std::make_shared<boost::asio::steady_timer>(executor, std::chrono::milliseconds(1));
  timer->async_wait([this, weak = self.ref(), timer, tries](boost::system::error_code ec) {
    if (!ec && weak) pumpPushed(tries - 1);
  });
}

// SIGINT and SIGTERM ask to quit like closing the window does; handled on the loop, so
// they need no display traffic to be noticed.
void WindowHost::Impl::armSignals() {
  events.signals.async_wait([this, weak = self.ref()](boost::system::error_code ec, int number) {
    if (ec || !weak) return;
    if (!quitHandler) {
      // Nobody to ask: the signal does what it does to any process.
      boost::system::error_code ignored;
      events.signals.clear(ignored);
      std::signal(number, SIG_DFL);
      std::raise(number);
      return;
    }
    requestQuit();
    if (weak) armSignals();
  });
}

// Any call into the display library may read the connection and queue the events it
// finds there, where the watch on the connection no longer sees them: whoever calls into
// it outside the pump asks for a pump right after.
void WindowHost::Impl::pumpSoon() {
  if (events.pumpPosted || !alive) return;
  events.pumpPosted = true;
  boost::asio::post(executor, [this, weak = self.ref()] {
    if (!weak) return;
    events.pumpPosted = false;
    pump();
  });
}

// Handles everything queued; a handler may close the window (and destroy the host).
void WindowHost::Impl::pump() {
  const platform::base::WeakRef<Impl> weak = self.ref();
  const auto readAt = std::chrono::steady_clock::now();
  SDL_Event e;
  while (sdl().PollEvent(&e)) {
    ++events.handled;
    handle(e, readAt);
    if (!weak) return;
  }
  updateCursor();
}

void WindowHost::Impl::showTextInput(bool on) {
  if (on) {
    sdl().StartTextInput();
    if (auto r = composition.input().textInputRect()) {
      const float points = scale.pointScale;  // the rectangle is in points
      SDL_Rect rect{static_cast<int>(r->left / points), static_cast<int>(r->top / points),
                    static_cast<int>(std::ceil(r->width() / points)),
                    static_cast<int>(std::ceil(r->height() / points))};
      sdl().SetTextInputRect(&rect);
    }
  } else {
    sdl().StopTextInput();
  }
  pumpSoon();
}

void WindowHost::Impl::updateCursor() {
  const PointerIcon want = composition.input().pointerIcon();
  if (want == events.icon) return;
  events.icon = want;
  SDL_Cursor*& c = events.cursors[static_cast<std::size_t>(want)];
  if (!c) c = sdl().CreateSystemCursor(systemCursor(want));
  if (c) sdl().SetCursor(c);
  pumpSoon();
}

void WindowHost::Impl::handle(const SDL_Event& e, FrameTimes::Time readAt) {
  InputRouter& in = composition.input();
  if (frames.inputRead == FrameTimes::Time{} && isInput(e.type)) frames.inputRead = readAt;
  if (e.type != SDL_SYSWMEVENT && dropped(e)) {
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
      events.shiftHeld = (e.key.keysym.mod & KMOD_SHIFT) != 0;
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
          events.shiftHeld = false;
          events.keysHeld = 0;
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN: minimized = true; break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN: minimized = false; break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          // Also told when only the output's scale changed, the size in points kept.
          if (scale.scaledOutputs) followScale();
          [[fallthrough]];
        case SDL_WINDOWEVENT_EXPOSED:
          presentation.presentWhole = true;
          composition.invalidate(Phase::Layout);
          break;
        case SDL_WINDOWEVENT_LEAVE: in.pointerExit(); break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: displayChanged(e.window.data1); break;
        case SDL_WINDOWEVENT_MOVED:
          // Where the display library says the window now is, when that changed.
          if (const int shown = sdl().GetWindowDisplayIndex(window); shown != scale.shownDisplay) {
            scale.shownDisplay = shown;
            displayChanged(shown);
          }
          break;
        default: break;
      }
      updatePhase();
      break;
    case SDL_MOUSEBUTTONDOWN:
      events.lastPointer = pixelsAt(e.button.x, e.button.y);
      if (e.button.button == SDL_BUTTON_LEFT) in.pointerDown(events.lastPointer);
      break;
    case SDL_MOUSEBUTTONUP:
      events.lastPointer = pixelsAt(e.button.x, e.button.y);
      if (e.button.button == SDL_BUTTON_LEFT) in.pointerUp(events.lastPointer);
      break;
    case SDL_MOUSEMOTION:
      events.lastPointer = pixelsAt(e.motion.x, e.motion.y);
      if (e.motion.state & SDL_BUTTON_LMASK)
        in.pointerMove(events.lastPointer);
      else
        in.pointerHover(events.lastPointer);
      break;
    case SDL_MOUSEWHEEL: {
      // The display library counts up for a turn away from the person and to the right;
      // scrolls count up toward the end of the content, which lies down and to the right.
      const float step = wheelStepPx(Density{scale.density, 1});
      in.wheel(events.lastPointer, {e.wheel.preciseX * step, -e.wheel.preciseY * step}, events.shiftHeld);
      break;
    }
    case SDL_SYSWMEVENT:
      if (events.keyListener) {
        if (const std::optional<DeviceKey> k = deviceKeyOf(e.syswm.msg)) {
          bool taken = false;
          try {
            taken = events.keyListener(*k);
          } catch (...) {
            composition.reportError(std::current_exception());
          }
          if (taken) events.dropping = k->pressed ? Events::Dropping::Press : Events::Dropping::Release;
        }
      }
      break;
    case SDL_KEYUP:
      events.shiftHeld = (e.key.keysym.mod & KMOD_SHIFT) != 0;
      keyHeld(e.key);
      break;
    case SDL_KEYDOWN: {
      events.shiftHeld = (e.key.keysym.mod & KMOD_SHIFT) != 0;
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

}  // namespace talvora::ui
