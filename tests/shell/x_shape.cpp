// Kept apart from the tests: Xlib's macros (None, Bool, Window) clash with GoogleTest.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <string>

int input_rectangles(const std::string& display, const std::string& window) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return -1;
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(d, static_cast<Window>(std::stoul(window)), ShapeInput,
                                          &count, &ordering);
  if (rects != nullptr) XFree(rects);
  XCloseDisplay(d);
  return count;
}
