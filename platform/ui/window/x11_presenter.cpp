// Kept apart: the X11 headers define macros (None, Bool, Status) that clash with C++ names.
#include "platform/ui/window/x11_presenter.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <vector>

#if defined(TALVORA_UI_HAVE_X11)
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#endif

#include "platform/ui/window/x11_window.hpp"

namespace talvora::ui {

#if defined(TALVORA_UI_HAVE_X11)

namespace {

// Errors the server sent while a request of ours was tried (main thread only).
int trappedErrors = 0;
int countError(Display*, XErrorEvent*) {
  ++trappedErrors;
  return 0;
}

// Runs `send` and waits for the server: whether it sent no error for it. What was sent
// before is answered first, to the handler it was meant for.
template <class F>
bool withoutErrors(Display* display, F&& send) {
  XSync(display, False);
  trappedErrors = 0;
  const auto previous = XSetErrorHandler(countError);
  send();
  XSync(display, False);
  XSetErrorHandler(previous);
  return trappedErrors == 0;
}

}  // namespace

struct X11Presenter::Impl {
  Display* display = nullptr;
  ::Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  XImage* image = nullptr;
  XShmSegmentInfo segment{};

  ~Impl() {
    release();
    if (gc) XFreeGC(display, gc);
  }

  void release() {
    if (!image) return;
    XShmDetach(display, &segment);
    ::shmdt(segment.shmaddr);
    image->data = nullptr;  // not the image's to free
    XDestroyImage(image);
    image = nullptr;
    segment = {};
  }

  bool make(int width, int height) {
    release();
    // The image keeps a pointer to the segment's description: ours, for as long as it lives.
    XShmSegmentInfo& info = segment;
    XImage* made = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &info,
                                   static_cast<unsigned>(width), static_cast<unsigned>(height));
    const auto fail = [&] {
      if (made) {
        made->data = nullptr;
        XDestroyImage(made);
      }
      info = {};
      return false;
    };
    if (!made) return fail();
    // Rows the drawing library can draw into as they are.
    if (made->bits_per_pixel != 32 || made->bytes_per_line != width * 4) return fail();
    const std::size_t size = static_cast<std::size_t>(made->bytes_per_line) * static_cast<std::size_t>(height);
    // Only our user may map it; the server checks it against our credentials.
    info.shmid = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (info.shmid < 0) return fail();
    info.shmaddr = static_cast<char*>(::shmat(info.shmid, nullptr, 0));
    if (info.shmaddr == reinterpret_cast<char*>(-1)) {
      ::shmctl(info.shmid, IPC_RMID, nullptr);
      return fail();
    }
    info.readOnly = False;
    made->data = info.shmaddr;
    // A server on another machine cannot map it, and says so.
    const bool attached = withoutErrors(display, [&] { XShmAttach(display, &info); });
    // It goes once both sides let go of it, however this process ends.
    ::shmctl(info.shmid, IPC_RMID, nullptr);
    if (!attached) {
      ::shmdt(info.shmaddr);
      return fail();
    }
    image = made;
    return true;
  }

  // Has the server read one word in every page of the image, into a scratch column, without
  // waiting for it: it maps the memory while the first frame is drawn.
  void readThroughOnServer() {
    const long page = std::max(::sysconf(_SC_PAGESIZE), 4L);
    const int width = image->width, height = image->height;
    std::vector<int> columns;
    for (long at = 0; at < image->bytes_per_line; at += page) columns.push_back(static_cast<int>(at / 4));
    columns.push_back(width - 1);  // the last page of each row
    const Pixmap scratch =
        XCreatePixmap(display, window, 1, static_cast<unsigned>(height), static_cast<unsigned>(depth));
    for (int x : columns)
      XShmPutImage(display, scratch, gc, image, x, 0, 0, 0, 1, static_cast<unsigned>(height), False);
    XFreePixmap(display, scratch);
    XFlush(display);
  }
};

X11Presenter::X11Presenter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11Presenter::~X11Presenter() = default;

std::unique_ptr<X11Presenter> X11Presenter::open(SDL_Window* window) {
  const auto x11 = x11WindowOf(window);
  if (!x11) return nullptr;
  Display* display = x11->display;
  if (!XShmQueryExtension(display)) return nullptr;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, x11->window, &attributes)) return nullptr;
  const Visual* v = attributes.visual;
  // The display library gives a direct-colour window a colormap that maps each channel to
  // itself: its pixels mean what true colour's do.
  const bool words = v && (v->c_class == TrueColor || v->c_class == DirectColor) &&
                     (attributes.depth == 24 || attributes.depth == 32) && v->red_mask == 0xFF0000 &&
                     v->green_mask == 0xFF00 && v->blue_mask == 0xFF;
  if (!words || ImageByteOrder(display) != LSBFirst || std::endian::native != std::endian::little) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->display = display;
  impl->window = x11->window;
  impl->visual = attributes.visual;
  impl->depth = attributes.depth;
  impl->gc = XCreateGC(display, impl->window, 0, nullptr);
  if (!impl->gc || !impl->make(std::max(attributes.width, 1), std::max(attributes.height, 1))) return nullptr;
  return std::unique_ptr<X11Presenter>(new X11Presenter(std::move(impl)));
}

void X11Presenter::prepareFirstPresent() {
  if (impl_->image) impl_->readThroughOnServer();
}

std::optional<X11Presenter::Pixels> X11Presenter::pixels(int width, int height) {
  Impl& s = *impl_;
  if (width <= 0 || height <= 0) return std::nullopt;
  if (!s.image || s.image->width != width || s.image->height != height) {
    if (!s.make(width, height)) return std::nullopt;
  }
  return Pixels{reinterpret_cast<unsigned char*>(s.image->data), width, height, s.image->bytes_per_line, s.depth == 32};
}

void X11Presenter::present(std::span<const SDL_Rect> rects) {
  Impl& s = *impl_;
  if (!s.image) return;
  for (const SDL_Rect& r : rects) {
    const int left = std::max(r.x, 0), top = std::max(r.y, 0);
    const int right = std::min(r.x + r.w, s.image->width), bottom = std::min(r.y + r.h, s.image->height);
    if (right <= left || bottom <= top) continue;
    XShmPutImage(s.display, s.window, s.gc, s.image, left, top, left, top, static_cast<unsigned>(right - left),
                 static_cast<unsigned>(bottom - top), False);
  }
  // The next frame draws into the same memory.
  XSync(s.display, False);
}

#else

struct X11Presenter::Impl {};
X11Presenter::X11Presenter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11Presenter::~X11Presenter() = default;
std::unique_ptr<X11Presenter> X11Presenter::open(SDL_Window*) { return nullptr; }
void X11Presenter::prepareFirstPresent() {}
std::optional<X11Presenter::Pixels> X11Presenter::pixels(int, int) { return std::nullopt; }
void X11Presenter::present(std::span<const SDL_Rect>) {}

#endif

}  // namespace talvora::ui
