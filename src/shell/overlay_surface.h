#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <vector>

#include "app/c_ptr.h"
#include "gobject_ptr.h"
#include "opaque_shape.h"
#include "x11_keep_above.h"

namespace corvane::shell {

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
// shows. While the window takes the mouse the view covers what the page draws,
// with a little room around it.
//
// While the pointer moves an element (the box in edit mode), the view shows
// that element alone and follows it: the page places itself for each place of
// the view at once, so the view's picture stays the same and only its place
// changes, and a view that holds the pointer's button gets the pointer
// anywhere. What stands still meanwhile is shown from the last picture before.
// Once the page has placed itself for the element, the view's picture is the
// same wherever the view stands: the shell then moves the view with the
// pointer itself, and the page hears of the last move before the button goes
// up. The engine paints nothing for a move in between.
//
// Without a compositing manager clear pixels show black, so the window's
// bounding shape is then what the view's picture covers, taken from each
// picture as it is painted: the shape never shows a place ahead of the
// picture, nor a clear corner. GDK is not told of that shape, so it never
// clips a draw to the shape of the picture before.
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
  // The page's web process ended: a drag under way ends with it, and nothing
  // waits for a picture of that page.
  void page_gone();
  // What the page draws now, in window coordinates; and while the pointer
  // moves an element, the place of the view that shows it, which the page has
  // placed itself for, and where the element stood when the move began.
  // `pointer` is where the pointer stood on the screen at the last move the
  // page heard of.
  void drawn(std::vector<Rect> rects, std::optional<Rect> follow = std::nullopt,
             std::optional<Rect> from = std::nullopt, std::optional<Point> pointer = std::nullopt);

 private:
  using SurfacePtr = CPtr<cairo_surface_t, cairo_surface_destroy>;
  using EventPtr = CPtr<GdkEvent, gdk_event_free>;

  Rect window_rect() const { return {0, 0, width_, height_}; }
  void update_view();
  // The bounding shape as the screen is now composited or not.
  void update_shape();
  void set_shape(std::vector<Rect> rects);
  void clear_shape();
  void send_frame();
  // The view's whole picture as the engine paints it, in picture_.
  bool paint_picture(GtkWidget* view, int width, int height);
  void follow(Rect place, const Rect& from, std::optional<Point> pointer);
  // The followed element's view, of the size of `place`, where the pointer
  // has taken it.
  void follow_pointer(Rect place);
  // The move held back from the page, now, before anything after it.
  void pass_held_move();
  void stop_following();
  void drop_still();
  // Until the engine paints the view at its new place, the picture it showed.
  void hold();
  void release();
  bool shows_now(const std::vector<Rect>& shape) const;
  void set_view(const Rect& place);

  static gboolean on_fixed_draw(GtkWidget*, cairo_t* cr, gpointer data);

  static void on_composited_changed(GdkScreen*, gpointer data);
  static void on_monitors_changed(GdkScreen*, gpointer data);
  static void on_realize(GtkWidget*, gpointer data);
  static void on_view_allocated(GtkWidget*, GdkRectangle* allocation, gpointer data);
  static gboolean on_view_draw(GtkWidget* view, cairo_t* cr, gpointer data);
  static gboolean on_view_motion(GtkWidget*, GdkEventMotion* event, gpointer data);
  static gboolean on_view_crossing(GtkWidget*, GdkEventCrossing* event, gpointer data);
  static gboolean on_view_button_release(GtkWidget*, GdkEventButton*, gpointer data);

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
  SurfacePtr picture_;
  // While an element is moved: what stood still, from the last picture before.
  bool following_ = false;
  SurfacePtr still_;
  Rect still_at_;
  std::vector<Rect> still_shape_;
  // Where the pointer stands on the screen against the followed element's
  // view, as the page last placed it; and where the pointer is now.
  std::optional<Point> follow_offset_;
  std::optional<Point> pointer_;
  // The last move kept from the page while the shell moves the view, and
  // whether it is being handed to the engine.
  EventPtr held_move_;
  bool passing_move_ = false;
  // The view's last picture where it stood, until the engine paints the page
  // as it stands for the view's new place: a frame under way when the view
  // changed shows the page for the place before.
  struct Held {
    SurfacePtr picture;
    Rect at;
    std::vector<Rect> shape;
    gint64 since = 0;
  };
  std::optional<Held> held_;
  // The bounding shape set on the window; none while composited.
  std::optional<std::vector<Rect>> shape_;
  std::unique_ptr<X11KeepAbove> keeper_;
};

}  // namespace corvane::shell
