#pragma once

#include <cstdint>
#include <vector>

namespace corvane::shell {

// A rectangle in the window's coordinates.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A place in the window's or the screen's coordinates.
struct Point {
  int x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// What a picture covers, as a window shape: every pixel that is not clear,
// and every clear pixel enclosed by such pixels (the inside of a frame is one
// thing to the eye and to the mouse). Clear pixels that reach the picture's
// edge through clear pixels are left out, so the window beneath shows there.
// `pixels` are 32-bit ARGB in native byte order, `stride` bytes a row; the
// rectangles are offset by (x, y) and come sorted by rows in bands, so that
// equal rows are one rectangle.
std::vector<Rect> opaque_shape(const uint8_t* pixels, int width, int height, int stride, int x = 0,
                               int y = 0);

}  // namespace corvane::shell
