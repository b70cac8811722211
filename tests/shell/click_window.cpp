// A stand-in for the simulator's window in the end-to-end tests: one solid
// colour, a title, and one line on standard output for each thing that
// reaches it, so that a test can tell which window a click, a key or the
// keyboard focus went to.
//
// click_window TITLE RRGGBB fullscreen|maximized [burst]
//
// Lines: "window <id>" first, then "mapped", "button <n> <root x> <root y>",
// "key <keysym name>", "focus in", "focus out".
//
// With "burst" the window maps only when told: each line "map" on standard
// input maps it and raises it again and again in one burst, as a game that
// raises itself while it starts; "unmap" unmaps it ("unmapped").
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const bool fullscreen = argc >= 4 && std::strcmp(argv[3], "fullscreen") == 0;
  const bool maximized = argc >= 4 && std::strcmp(argv[3], "maximized") == 0;
  const bool burst = argc == 5 && std::strcmp(argv[4], "burst") == 0;
  if ((!fullscreen && !maximized) || (argc == 5 && !burst) || argc > 5) {
    std::fprintf(stderr, "usage: click_window TITLE RRGGBB fullscreen|maximized [burst]\n");
    return 2;
  }
  const char* title = argv[1];
  const unsigned long rgb = std::strtoul(argv[2], nullptr, 16);

  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "click_window: no display\n");
    return 1;
  }
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);

  XColor colour{};
  colour.red = static_cast<unsigned short>(((rgb >> 16) & 0xff) * 0x101);
  colour.green = static_cast<unsigned short>(((rgb >> 8) & 0xff) * 0x101);
  colour.blue = static_cast<unsigned short>((rgb & 0xff) * 0x101);
  if (XAllocColor(d, DefaultColormap(d, screen), &colour) == 0) {
    std::fprintf(stderr, "click_window: colour not allocated\n");
    return 1;
  }

  // Without a window manager nothing resizes it: it starts at the screen's size.
  const unsigned width = DisplayWidth(d, screen), height = DisplayHeight(d, screen);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = colour.pixel;
  attributes.event_mask = StructureNotifyMask | ButtonPressMask | KeyPressMask | FocusChangeMask;
  const Window w = XCreateWindow(d, root, 0, 0, width, height, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWBackPixel | CWEventMask, &attributes);

  XStoreName(d, w, title);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title),
                  static_cast<int>(std::strlen(title)));
  XWMHints hints{};
  hints.flags = InputHint | StateHint;
  hints.input = True;
  hints.initial_state = NormalState;
  XSetWMHints(d, w, &hints);
  XClassHint class_hint{const_cast<char*>("click_window"), const_cast<char*>("ClickWindow")};
  XSetClassHint(d, w, &class_hint);
  // Asked for before mapping, as a game does: the manager maps it so.
  std::vector<Atom> state;
  if (fullscreen) {
    state.push_back(XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False));
  } else {
    state.push_back(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    state.push_back(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  }
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(state.data()), static_cast<int>(state.size()));

  Display* holder = burst ? XOpenDisplay(nullptr) : nullptr;
  if (burst && holder == nullptr) {
    std::fprintf(stderr, "click_window: no second connection\n");
    return 1;
  }
  say("window " + std::to_string(w));
  if (!burst) XMapWindow(d, w);
  XFlush(d);

  std::string input;
  for (;;) {
    if (burst && XPending(d) == 0) {
      pollfd fds[] = {{ConnectionNumber(d), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
      poll(fds, 2, -1);
      if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
        char buffer[256];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) return 0;
        input.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
          const std::string line = input.substr(0, end);
          if (line == "map") {
            // The map and the raises reach the server while whoever keeps a
            // window above ours has just asked for the stack, woken by a
            // change of this window: a second connection holds the server
            // meanwhile, so that both wait for it together.
            XGrabServer(holder);
            XMoveWindow(holder, w, 1, 0);
            XMoveWindow(holder, w, 0, 0);
            XSync(holder, False);
            usleep(50'000);
            XMapWindow(d, w);
            for (int i = 0; i < 6; ++i)
              XRaiseWindow(d, w);
            XFlush(d);
            XUngrabServer(holder);
            XFlush(holder);
          } else if (line == "unmap") {
            XUnmapWindow(d, w);
            XFlush(d);
          }
        }
      }
      if (XPending(d) == 0) continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    switch (e.type) {
      case MapNotify:
        if (e.xmap.window == w) say("mapped");
        break;
      case UnmapNotify:
        if (burst && e.xunmap.window == w) say("unmapped");
        break;
      case ButtonPress:
        say("button " + std::to_string(e.xbutton.button) + " " + std::to_string(e.xbutton.x_root) +
            " " + std::to_string(e.xbutton.y_root));
        break;
      case KeyPress: {
        const char* name = XKeysymToString(XLookupKeysym(&e.xkey, 0));
        say(std::string("key ") + (name != nullptr ? name : "?"));
        break;
      }
      case FocusIn:
      case FocusOut:
        // The pointer's own focus events under PointerRoot and a manager's
        // keyboard grabs are not the focus moving.
        if (e.xfocus.detail == NotifyPointer || e.xfocus.mode == NotifyGrab ||
            e.xfocus.mode == NotifyUngrab)
          break;
        say(e.type == FocusIn ? "focus in" : "focus out");
        break;
      default:
        break;
    }
  }
}
