/*
 * Answers the end-to-end tests' questions about an X server. Each call opens a new Xlib connection
 * to the named display, and Connection closes it on every return path. Windows come in and go out
 * as decimal id strings, and id turns any string it cannot parse into 0. Most calls first install
 * ignore_errors, since a window may vanish between being listed and being queried. The upward tree
 * walks (top_level, inside) follow XQueryTree parents toward the root. titles and pointer go
 * downward, and the screen reads scale each channel of a pixel from the visual's masks to eight
 * bits.
 */
#include "x_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace x11 {

namespace {

// unique_ptr never calls its deleter for null, so a failed XOpenDisplay never reaches
// XCloseDisplay.
struct Closer {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using Connection = std::unique_ptr<Display, Closer>;

// Null when the server cannot be reached; every caller checks this first.
Connection open(const std::string& display) {
  return Connection(XOpenDisplay(display.c_str()));
}

// A window that has gone since its id was read gives an X error; it must not end the test.
int ignore_errors(Display*, XErrorEvent*) {
  // Replacing Xlib's default handler, which prints and exits, is what matters; the handler is
  // process-wide and stays installed after the connection closes.
  return 0;
}

// stoul reads a leading number and ignores what follows, so "12x" gives 12. Text with no number,
// or one out of range, throws and gives 0.
Window id(const std::string& window) {
  try {
    return static_cast<Window>(std::stoul(window));
  } catch (const std::exception&) {
    return 0;
  }
}

std::string hex(Window w) {
  char text[32];
  // Window is an unsigned long, hence %lx.
  std::snprintf(text, sizeof text, "0x%lx", w);
  return text;
}

// The list is empty on a failed query and *parent stays 0, which ends the upward walks.
std::vector<Window> children(Display* d, Window w, Window* parent = nullptr) {
  Window root = 0, up = 0, *kids = nullptr;
  unsigned n = 0;
  std::vector<Window> out;
  if (XQueryTree(d, w, &root, &up, &kids, &n) != 0) {
    out.assign(kids, kids + n);
    if (kids != nullptr) XFree(kids);
  }
  if (parent != nullptr) *parent = up;
  return out;
}

// The child of the root that holds `w`: its manager's frame, or itself.
Window top_level(Display* d, Window w) {
  const Window root = DefaultRootWindow(d);
  while (w != 0) {
    Window parent = 0;
    children(d, w, &parent);
    // A parent of 0 means the query failed, for example because the window went; the highest
    // window reached is returned.
    if (parent == root || parent == 0) return w;
    w = parent;
  }
  // Reached only when the starting id is 0.
  return 0;
}

std::string title(Display* d, Window w) {
  XTextProperty text{};
  // Tries _NET_WM_NAME first and falls back to WM_NAME; with neither, value stays null and the
  // title is empty. The bytes are taken as they are, not converted.
  if (XGetTextProperty(d, w, &text, XInternAtom(d, "_NET_WM_NAME", False)) == 0 ||
      text.value == nullptr)
    XGetWMName(d, w, &text);
  std::string out = text.value != nullptr ? reinterpret_cast<const char*>(text.value) : "";
  if (text.value != nullptr) XFree(text.value);
  return out;
}

// The titles of `w` and every window inside it, "a | b".
std::string titles(Display* d, Window w) {
  // Depth first: the window's own title, then each child's titles in XQueryTree order. Empty
  // subtrees are skipped, so no separator is doubled; an untitled frame holding "A" and "B" gives
  // "A | B".
  std::string out = title(d, w);
  for (Window child : children(d, w)) {
    std::string inner = titles(d, child);
    if (inner.empty()) continue;
    out += (out.empty() ? "" : " | ") + inner;
  }
  return out;
}

}  // namespace

// WxH+X+Y, for example {10, 20, 300, 200} gives "300x200+10+20"; a negative offset prints as
// "+-7".
std::string to_string(const Rect& r) {
  return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) +
         "+" + std::to_string(r.y);
}

std::optional<Rect> window_rect(const std::string& display, const std::string& window) {
  Connection d = open(display);
  if (!d) return std::nullopt;
  XSetErrorHandler(ignore_errors);
  XWindowAttributes a{};
  if (XGetWindowAttributes(d.get(), id(window), &a) == 0) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  // Translates the window's (0, 0) into root coordinates, so any frame around it is taken into
  // account; width and height leave out the border.
  XTranslateCoordinates(d.get(), id(window), DefaultRootWindow(d.get()), 0, 0, &x, &y, &child);
  return Rect{x, y, a.width, a.height};
}

std::optional<uint32_t> screen_pixel(const std::string& display, int x, int y) {
  // On success the result holds exactly one pixel.
  const auto pixels = screen_area(display, Rect{x, y, 1, 1});
  if (!pixels) return std::nullopt;
  return pixels->front();
}

std::optional<std::vector<uint32_t>> screen_area(const std::string& display, const Rect& area) {
  Connection d = open(display);
  if (!d) return std::nullopt;
  XSetErrorHandler(ignore_errors);
  // Reads the root, so whatever is shown on top appears. An area outside the screen makes
  // XGetImage fail and return null.
  XImage* image = XGetImage(d.get(), DefaultRootWindow(d.get()), area.x, area.y, area.width,
                            area.height, AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  // Each channel scaled from its mask to eight bits.
  auto channel = [](unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0u;
    unsigned long value = pixel & mask, top = mask;
    while ((top & 1) == 0) {
      top >>= 1;
      value >>= 1;
    }
    return static_cast<unsigned>(value * 255 / top);
  };
  std::vector<uint32_t> pixels;
  pixels.reserve(static_cast<size_t>(area.width) * area.height);
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      // Packed as 0xRRGGBB; the top byte is always 0.
      pixels.push_back(channel(pixel, image->red_mask) << 16 |
                       channel(pixel, image->green_mask) << 8 | channel(pixel, image->blue_mask));
    }
  }
  XDestroyImage(image);
  return pixels;
}

std::string input_focus(const std::string& display) {
  Connection d = open(display);
  if (!d) return "";
  Window w = 0;
  int revert = 0;
  XGetInputFocus(d.get(), &w, &revert);
  // The two special focus values are given names so that tests can compare strings.
  if (w == PointerRoot) return "PointerRoot";
  if (w == None) return "None";
  return std::to_string(w);
}

std::string active_window(const std::string& display) {
  Connection d = open(display);
  if (!d) return "";
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  // Asks for one 32-bit item of type WINDOW. Xlib hands back format-32 data as longs, so the
  // Window cast reads it whole.
  if (XGetWindowProperty(d.get(), DefaultRootWindow(d.get()),
                         XInternAtom(d.get(), "_NET_ACTIVE_WINDOW", False), 0, 1, False, XA_WINDOW,
                         &type, &format, &n, &after, &data) == Success &&
      data != nullptr) {
    if (n == 1 && format == 32) {
      const Window w = *reinterpret_cast<Window*>(data);
      if (w != 0) out = std::to_string(w);
    }
    XFree(data);
  }
  return out;
}

bool inside(const std::string& display, const std::string& window, const std::string& tree) {
  Connection d = open(display);
  if (!d) return false;
  XSetErrorHandler(ignore_errors);
  const Window root = DefaultRootWindow(d.get());
  // Climbs from `window` until it meets `tree`, the root or a failed query; a window equal to
  // `tree` matches at once, but the root never does.
  for (Window w = id(window); w != 0 && w != root;) {
    if (w == id(tree)) return true;
    Window parent = 0;
    children(d.get(), w, &parent);
    w = parent;
  }
  return false;
}

std::string top_level(const std::string& display, const std::string& window) {
  Connection d = open(display);
  if (!d) return "";
  XSetErrorHandler(ignore_errors);
  // The Display* overload inside the anonymous namespace, chosen by its argument types.
  const Window w = top_level(d.get(), id(window));
  return w == 0 ? "" : std::to_string(w);
}

std::vector<std::string> stack_at(const std::string& display, int x, int y) {
  Connection d = open(display);
  if (!d) return {};
  XSetErrorHandler(ignore_errors);
  // XQueryTree lists children bottom to top, so walking them in reverse gives the top first.
  std::vector<Window> top = children(d.get(), DefaultRootWindow(d.get()));
  std::vector<std::string> out;
  for (auto it = top.rbegin(); it != top.rend(); ++it) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d.get(), *it, &a) == 0 || a.map_state != IsViewable) continue;
    const int border = a.border_width;
    // a.x and a.y are the outer corner, so the border is added on both sides: at (0, 0) with width
    // 100 and border 1, x covers 0 to 101.
    if (Rect{a.x, a.y, a.width + 2 * border, a.height + 2 * border}.contains(x, y))
      out.push_back(std::to_string(*it));
  }
  return out;
}

std::string stacking(const std::string& display) {
  Connection d = open(display);
  if (!d) return "no display\n";
  XSetErrorHandler(ignore_errors);
  std::vector<Window> top = children(d.get(), DefaultRootWindow(d.get()));
  std::string out = "stacking, top first:\n";
  for (auto it = top.rbegin(); it != top.rend(); ++it) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d.get(), *it, &a) == 0 || a.map_state != IsViewable) continue;
    // This size leaves out the border, unlike the hit test in stack_at.
    out += "  " + hex(*it) + " " + to_string(Rect{a.x, a.y, a.width, a.height}) +
           (a.override_redirect ? " override-redirect" : "") + " \"" + titles(d.get(), *it) +
           "\"\n";
  }
  return out;
}

namespace {

// deepest is the innermost window under the pointer, top is the root's child that holds it, and x,
// y are in root coordinates.
struct Pointer {
  Window deepest = 0, top = 0;
  int x = 0, y = 0;
};

Pointer pointer(Display* d) {
  Pointer p;
  for (Window w = DefaultRootWindow(d);;) {
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned mask = 0;
    // Each query names the child of w that holds the pointer; the descent stops when there is
    // none, or when the pointer is on another screen.
    if (XQueryPointer(d, w, &root, &child, &p.x, &p.y, &x, &y, &mask) == 0 || child == 0) break;
    if (p.top == 0) p.top = child;
    p.deepest = w = child;
  }
  return p;
}

}  // namespace

std::pair<int, int> pointer_position(const std::string& display) {
  Connection d = open(display);
  // -1, -1 only when the display cannot be opened.
  if (!d) return {-1, -1};
  const Pointer p = pointer(d.get());
  return {p.x, p.y};
}

std::string pointer_window(const std::string& display) {
  Connection d = open(display);
  if (!d) return "";
  XSetErrorHandler(ignore_errors);
  // 0 when the pointer is over the root itself.
  const Window w = pointer(d.get()).deepest;
  return w == 0 ? "" : std::to_string(w);
}

std::string under_pointer(const std::string& display) {
  Connection d = open(display);
  if (!d) return "no display";
  XSetErrorHandler(ignore_errors);
  const Pointer p = pointer(d.get());
  return "under the pointer at " + std::to_string(p.x) + "," + std::to_string(p.y) + ": " +
         (p.top == 0 ? std::string("the root")
                     : hex(p.deepest) + " in \"" + titles(d.get(), p.top) + "\"");
}

void lower(const std::string& display, const std::string& window) {
  Connection d = open(display);
  if (!d) return;
  XSetErrorHandler(ignore_errors);
  XLowerWindow(d.get(), id(window));
  // XSync waits until the server has handled the request, so any error arrives while this
  // connection is open.
  XSync(d.get(), False);
}

void request_close(const std::string& display, const std::string& window) {
  Connection d = open(display);
  if (!d) return;
  XSetErrorHandler(ignore_errors);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = id(window);
  e.xclient.message_type = XInternAtom(d.get(), "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d.get(), "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window, whether or not
  // a manager is running.
  XSendEvent(d.get(), id(window), False, NoEventMask, &e);
  XSync(d.get(), False);
}

bool redirect_taken(const std::string& display) {
  Connection d = open(display);
  if (!d) return false;
  XWindowAttributes a{};
  if (XGetWindowAttributes(d.get(), DefaultRootWindow(d.get()), &a) == 0) return false;
  // all_event_masks is the union of what every client has selected on the root, so this reads the
  // redirect without selecting it.
  return (a.all_event_masks & SubstructureRedirectMask) != 0;
}

bool selection_owned(const std::string& display, const std::string& name) {
  Connection d = open(display);
  if (!d) return false;
  // With only_if_exists False the atom is created if needed; a selection that is new or has no
  // owner gives None.
  return XGetSelectionOwner(d.get(), XInternAtom(d.get(), name.c_str(), False)) != None;
}

}  // namespace x11
