#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <vector>

#include "gobject_ptr.h"
#include "x11_keep_above.h"

namespace corvane::shell {

// A rectangle in the window's coordinates.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A transparent full-screen window drawn over other programs on X11.
//
// Window managers frame a managed window with a full input shape, stack a
// focused full-screen window above it and give it the focus, so the window is
// override-redirect, placed at its monitor's geometry by us. It raises itself
// above managed windows that are stacked over it.
//
// The web view covers only what the page draws, as the page reports it: the
// engine composites that small surface instead of the whole screen. The page
// still lays out in the whole window: it is told which part of it the view
// shows. While the window takes the mouse the view covers the whole window, as
// the page may handle the pointer anywhere.
//
// Without a compositing manager clear pixels show black, so the window's
// bounding shape is then what the page draws. The view's draws are then
// clipped to that shape, which the engine paints wrongly on its own (see
// on_view_draw).
class OverlaySurface {
 public:
  // Whether a window built with these settings on this display is one.
  static bool wanted(bool transparent, bool fullscreen, GdkDisplay* display);

  // `window` is a popup holding `fixed`, which holds `view`.
  OverlaySurface(GtkWidget* window, GtkWidget* fixed, WebKitWebView* view);
  ~OverlaySurface();
  OverlaySurface(const OverlaySurface&) = delete;
  OverlaySurface& operator=(const OverlaySurface&) = delete;

  // Places the window on its monitor, before it first shows.
  void place();
  void set_takes_input(bool takes);
  void set_keep_above(bool above);

  // A new document is loading; its bridge is not there yet.
  void page_loading();
  // The document's bridge can take the frame.
  void page_ready();
  // What the page draws now, in window coordinates.
  void drawn(std::vector<Rect> rects);

 private:
  Rect window_rect() const { return {0, 0, width_, height_}; }
  void update_view();
  void update_shape();
  void send_frame();

  static void on_composited_changed(GdkScreen*, gpointer data);
  static void on_monitors_changed(GdkScreen*, gpointer data);
  static void on_realize(GtkWidget*, gpointer data);
  static void on_view_allocated(GtkWidget*, GdkRectangle* allocation, gpointer data);
  static gboolean on_view_draw(GtkWidget* view, cairo_t* cr, gpointer data);

  GObjectPtr<GtkWidget> window_;
  GObjectPtr<GtkWidget> fixed_;
  GObjectPtr<WebKitWebView> view_widget_;
  GdkScreen* screen_;
  int width_ = 0, height_ = 0;
  bool takes_input_ = true;
  bool keep_above_ = false;
  bool page_ready_ = false;
  bool engine_drawing_ = false;  // the engine's own draw, inside on_view_draw
  std::vector<Rect> drawn_;
  Rect last_drawn_;  // where the page last drew something
  // Where the view stands, asked of GTK; the page hears of it once allocated.
  Rect view_;
  std::optional<Rect> frame_sent_;
  std::unique_ptr<X11KeepAbove> keeper_;
};

}  // namespace corvane::shell
