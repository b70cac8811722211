// What the X server shows and who holds what, for the end-to-end tests.
// Windows are decimal ids, as xdotool gives them. Xlib stays in x_desktop.cpp:
// its macros (None, Bool, Window) clash with GoogleTest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace x11 {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool contains(int px, int py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
  bool operator==(const Rect&) const = default;
};
std::string to_string(const Rect& r);

// A window's size and its origin in root coordinates.
std::optional<Rect> window_rect(const std::string& display, const std::string& window);
// The colour the screen shows at (x, y), as 0xRRGGBB. Under a compositing
// manager this is its picture: what a user sees.
std::optional<uint32_t> screen_pixel(const std::string& display, int x, int y);
// The colours of `area` row by row, read in one request: one picture of the screen.
std::optional<std::vector<uint32_t>> screen_area(const std::string& display, const Rect& area);
// The window with the keyboard focus: a decimal id, or "PointerRoot" or "None".
std::string input_focus(const std::string& display);
// The root's _NET_ACTIVE_WINDOW, empty when there is none.
std::string active_window(const std::string& display);
// Whether `window` is `tree` or lies inside it.
bool inside(const std::string& display, const std::string& window, const std::string& tree);
// The child of the root holding `window`: its manager's frame, or itself.
std::string top_level(const std::string& display, const std::string& window);
// The viewable children of the root that hold the point (x, y), the top first.
std::vector<std::string> stack_at(const std::string& display, int x, int y);
// The viewable top-level windows from the top down, with the titles inside
// each: for a failure message.
std::string stacking(const std::string& display);
// Where the pointer is, in root coordinates.
std::pair<int, int> pointer_position(const std::string& display);
// The deepest window under the pointer: the one a click there goes to.
std::string pointer_window(const std::string& display);
// The same, with the titles of its top-level window: for a failure message.
std::string under_pointer(const std::string& display);
// Asks for `window` to go to the bottom of the stack: its manager decides.
void lower(const std::string& display, const std::string& window);
// Asks the client of `window` to close it, as a manager's close button does
// (WM_DELETE_WINDOW), with or without a manager.
void request_close(const std::string& display, const std::string& window);
// Whether a client has taken the root's substructure redirect, as a window
// manager does; asked without taking it, which would turn a starting manager away.
bool redirect_taken(const std::string& display);
// Whether the selection `name` (such as _NET_WM_CM_S0) has an owner.
bool selection_owned(const std::string& display, const std::string& name);

}  // namespace x11
