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
// override-redirect, placed at its monitor's geometry by us, and it stays
// that size whatever its view does. It raises itself above managed windows
// that are stacked over it.
//
// The web view covers only what the page draws, as the page reports it: the
// engine composites that small surface instead of the whole screen. The page
// still lays out in the whole window: it is told which part of it the view
// shows.
//
// The surface is in one of these states, each named where it begins and ends:
//
// - Live (the window lets the mouse through) or in edit mode (it takes the
//   mouse, set_takes_input): the view covers what the page draws, in edit
//   mode with a little room around it.
// - Pressed: a button went down on the view (`press_`), until its release
//   reaches the engine or end_press gives the engine one.
// - Following an element (`follow_`): the page moves an element with the
//   pointer, and the view shows that element alone and goes with it.
// - Holding a picture (`held_`): the view has changed its place, and until the
//   engine paints the page as it stands for the new place, the screen shows
//   the view's last picture where it stood.
//
// A drag of the box, from the press to the release:
//
// 1. The press goes to the engine (on_view_press): pressed.
// 2. The first move goes to the page, which moves the box, places itself so
//    that the box stands at the view's corner, and reports it (drawn, with
//    `follow`): begin_follow keeps what stands still (`still_`) from the last
//    picture, holds that picture, and gives the view the box's size.
// 3. From then on the view's picture is the same wherever the view stands:
//    each move with the button held moves the view (follow_pointer) and is
//    kept from the page (`move_kept_`). The engine paints nothing for it.
// 4. The release: the kept move, then the release go to the page, which
//    places the box where the move took it and reports what it draws without
//    `follow`: end_follow gives the view what the page draws, holding the
//    last picture until the engine has painted it there; then what stood
//    still goes (release).
// 5. A release that never reaches the view (the window unmapped, the grab
//    broken, a move with no button held): end_press hands the engine the kept
//    move and a release where the pointer last was, and the drag ends as in 4.
//
// Without a compositing manager clear pixels show black, so the window's
// bounding shape is then what the view's picture covers, taken from each
// picture as it is painted: the shape never shows a place ahead of the
// picture, nor a clear corner. GDK is not told of that shape, so it never
// clips a draw to the shape of the picture before.
//
// GTK lays out in the window's pixels and the X server counts its own, the
// window's scale times as many: a picture is made of the server's pixels, and
// a shape goes to the server in them. Only the helpers beside the pictures
// and set_shape know the scale.
class OverlaySurface {
 public:
  // Whether a window built with these settings on this display is one.
  static bool wanted(bool transparent, bool fullscreen, GdkDisplay* display);
  // The container for the view: a GtkFixed that asks for no more than the
  // size it is given, so that a view placed past its edge never grows the
  // window.
  static GtkWidget* new_stage();

  // `window` is a popup holding `stage` (from new_stage), which holds `view`.
  OverlaySurface(GtkWidget* window, GtkWidget* stage, WebKitWebView* view);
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
  // `rects` in the server's pixels.
  void set_shape(std::vector<Rect> rects);
  void clear_shape();
  void send_frame();
  // The view's whole picture as the engine paints it, in picture_.
  bool paint_picture(GtkWidget* view, int width, int height);

  void begin_follow(const Rect& from);
  // The followed element's view, of the size of `place`, where the pointer
  // has taken it.
  void follow_pointer(Rect place);
  void end_follow();
  // The move kept from the page, now, before anything after it.
  void pass_kept_move();
  // The pointer's button is up, or no release will come: the engine gets
  // the kept move and, if it has not had it, a release where the pointer
  // last was.
  void end_press(bool released);
  void drop_still();
  // Until the engine paints the view at its new place, the picture it showed.
  void hold();
  void release();
  bool shows_now(const Rect& seen) const;
  void set_view(const Rect& place);

  static gboolean on_stage_draw(GtkWidget*, cairo_t* cr, gpointer data);

  static void on_composited_changed(GdkScreen*, gpointer data);
  static void on_monitors_changed(GdkScreen*, gpointer data);
  static void on_realize(GtkWidget*, gpointer data);
  static gboolean on_unmap(GtkWidget*, GdkEvent*, gpointer data);
  static void on_view_allocated(GtkWidget*, GdkRectangle* allocation, gpointer data);
  static gboolean on_view_draw(GtkWidget* view, cairo_t* cr, gpointer data);
  static gboolean on_view_press(GtkWidget*, GdkEventButton* event, gpointer data);
  static gboolean on_view_motion(GtkWidget*, GdkEventMotion* event, gpointer data);
  static gboolean on_view_crossing(GtkWidget*, GdkEventCrossing* event, gpointer data);
  static gboolean on_view_release(GtkWidget*, GdkEventButton*, gpointer data);
  static gboolean on_view_grab_broken(GtkWidget*, GdkEvent*, gpointer data);

  GObjectPtr<GtkWidget> window_;
  GObjectPtr<GtkWidget> stage_;
  GObjectPtr<WebKitWebView> view_widget_;
  GdkScreen* screen_;
  int width_ = 0, height_ = 0;
  // Live or edit mode.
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

  // Pressed: the button's press, until its release.
  EventPtr press_;
  // The last pointer event that reached the view, a move kept from the page
  // among them, in the view's coordinates where it stands now; whether it was
  // kept; whether one is being handed to the engine.
  EventPtr move_;
  bool move_kept_ = false;
  bool passing_ = false;
  // Where the pointer stands on the screen now.
  std::optional<Point> pointer_;

  // Following: where the pointer stands on the screen against the followed
  // element's view, as the page last placed it.
  struct Follow {
    std::optional<Point> offset;
  };
  std::optional<Follow> follow_;
  // What stood still when an element began to move, from the last picture
  // before: shown while it moves, and until the held picture goes.
  struct Still {
    SurfacePtr picture;
    Rect at;
    std::vector<Rect> shape;
  };
  std::optional<Still> still_;
  // Holding: the view's last picture where it stood, until the engine paints
  // the page as it stands for the view's new place; a frame under way when
  // the view changed shows the page for the place before.
  struct Held {
    SurfacePtr picture;
    Rect at;
    std::vector<Rect> shape;
    gint64 since = 0;
    // A picture of the followed element alone, without what stood still.
    bool alone = false;
  };
  std::optional<Held> held_;
  // The bounding shape set on the window, in the server's pixels; none while
  // composited.
  std::optional<std::vector<Rect>> shape_;
  std::unique_ptr<X11KeepAbove> keeper_;
};

}  // namespace corvane::shell
