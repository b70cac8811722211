#include "overlay_surface.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

namespace corvane::shell {

namespace {

using CairoPtr = CPtr<cairo_t, cairo_destroy>;
using SurfacePtr = CPtr<cairo_surface_t, cairo_surface_destroy>;

// Beyond this many rectangles the page's own are the shape: an X shape of
// thousands of rectangles costs the server more than the pixels it spares.
constexpr size_t kShapeRectanglesAtMost = 512;
// Room around what the page draws while the window takes the mouse, so that
// a small change of what it draws keeps the view where it is.
constexpr int kEditRoom = 8;
// Beyond this the engine is taken to have painted the view's new place anyway.
constexpr gint64 kHeldAtMostUs = 400'000;
// The room the page's bridge leaves around an element the view follows
// (FOLLOW_ROOM in bridge_script.cpp).
constexpr int kFollowRoom = 4;

// Where the pointer stands on the screen, in whole pixels.
Point on_screen(double x_root, double y_root) {
  return {static_cast<int>(std::lround(x_root)), static_cast<int>(std::lround(y_root))};
}

bool contains(const Rect& outer, const Rect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y &&
         inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// What a picture standing at (x, y) of the window covers there.
std::vector<Rect> shape_of(cairo_surface_t* picture, int x, int y) {
  return opaque_shape(cairo_image_surface_get_data(picture), cairo_image_surface_get_width(picture),
                      cairo_image_surface_get_height(picture),
                      cairo_image_surface_get_stride(picture), x, y);
}

SurfacePtr copy_of(cairo_surface_t* picture) {
  SurfacePtr copy(cairo_image_surface_create(CAIRO_FORMAT_ARGB32,
                                             cairo_image_surface_get_width(picture),
                                             cairo_image_surface_get_height(picture)));
  CairoPtr cr(cairo_create(copy.get()));
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr.get(), picture, 0, 0);
  cairo_paint(cr.get());
  cairo_surface_flush(copy.get());
  return copy;
}

Rect grown(const Rect& r, int by) {
  return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by};
}

Rect clamp(const Rect& r, const Rect& within) {
  int left = std::max(r.x, within.x);
  int top = std::max(r.y, within.y);
  int right = std::min(r.x + r.width, within.x + within.width);
  int bottom = std::min(r.y + r.height, within.y + within.height);
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

Rect extents(const std::vector<Rect>& rects) {
  if (rects.empty()) return {};
  int left = rects[0].x, top = rects[0].y;
  int right = left + rects[0].width, bottom = top + rects[0].height;
  for (const Rect& r : rects) {
    left = std::min(left, r.x);
    top = std::min(top, r.y);
    right = std::max(right, r.x + r.width);
    bottom = std::max(bottom, r.y + r.height);
  }
  return {left, top, right - left, bottom - top};
}

GdkMonitor* monitor_of(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  if (GdkWindow* gdk_window = gtk_widget_get_window(window)) {
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk_window)) {
      return monitor;
    }
  }
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
  return gdk_display_get_monitor(display, 0);
}

}  // namespace

bool OverlaySurface::wanted(bool transparent, bool fullscreen, GdkDisplay* display) {
  return transparent && fullscreen && GDK_IS_X11_DISPLAY(display);
}

OverlaySurface::OverlaySurface(GtkWidget* window, GtkWidget* fixed, WebKitWebView* view)
    : window_(add_ref(window)),
      fixed_(add_ref(fixed)),
      view_widget_(add_ref(view)),
      screen_(gtk_widget_get_screen(window)) {
  g_signal_connect(screen_, "composited-changed", G_CALLBACK(on_composited_changed), this);
  g_signal_connect(screen_, "monitors-changed", G_CALLBACK(on_monitors_changed), this);
  g_signal_connect(screen_, "size-changed", G_CALLBACK(on_monitors_changed), this);
  g_signal_connect(window, "realize", G_CALLBACK(on_realize), this);
  g_signal_connect_after(view, "size-allocate", G_CALLBACK(on_view_allocated), this);
  g_signal_connect(view, "draw", G_CALLBACK(on_view_draw), this);
  // Before the engine's own handlers, which these signals run last.
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_view_motion), this);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_view_button_release), this);
  g_signal_connect(view, "enter-notify-event", G_CALLBACK(on_view_crossing), this);
  g_signal_connect(view, "leave-notify-event", G_CALLBACK(on_view_crossing), this);
  g_signal_connect(fixed, "draw", G_CALLBACK(on_fixed_draw), this);
}

OverlaySurface::~OverlaySurface() {
  g_signal_handlers_disconnect_by_data(screen_, this);
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  g_signal_handlers_disconnect_by_data(view_widget_.get(), this);
  g_signal_handlers_disconnect_by_data(fixed_.get(), this);
}

void OverlaySurface::place() {
  GdkMonitor* monitor = monitor_of(window_.get());
  if (monitor == nullptr) return;
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  width_ = geometry.width;
  height_ = geometry.height;
  gtk_widget_set_size_request(fixed_.get(), width_, height_);
  gtk_window_move(GTK_WINDOW(window_.get()), geometry.x, geometry.y);
  gtk_window_resize(GTK_WINDOW(window_.get()), width_, height_);
  update_view();
  update_shape();
}

void OverlaySurface::set_takes_input(bool takes) {
  takes_input_ = takes;
  update_view();
}

void OverlaySurface::set_keep_above(bool above) {
  keep_above_ = above;
  if (!above) {
    keeper_.reset();
    return;
  }
  GdkWindow* gdk_window = gtk_widget_get_window(window_.get());
  if (gdk_window == nullptr || keeper_) return;  // realize starts it
  keeper_ = X11KeepAbove::watch(gdk_display_get_name(gtk_widget_get_display(window_.get())),
                                static_cast<uint32_t>(gdk_x11_window_get_xid(gdk_window)));
}

void OverlaySurface::page_loading() {
  page_ready_ = false;
  frame_sent_.reset();
}

void OverlaySurface::page_ready() {
  page_ready_ = true;
  frame_sent_.reset();
  send_frame();
}

void OverlaySurface::page_gone() {
  page_loading();
  if (following_) stop_following();
  release();
  drop_still();
}

void OverlaySurface::drawn(std::vector<Rect> rects, std::optional<Rect> follow,
                           std::optional<Rect> from, std::optional<Point> pointer) {
  std::vector<Rect> kept;
  for (const Rect& r : rects) {
    Rect inside = clamp(r, window_rect());
    if (!inside.empty()) kept.push_back(inside);
  }
  if (kept.size() > kShapeRectanglesAtMost) kept = {extents(kept)};
  if (follow && takes_input_ && !follow->empty()) {
    drawn_ = std::move(kept);
    this->follow(*follow, from.value_or(*follow), pointer);
    return;
  }
  if (following_) stop_following();
  if (kept == drawn_) return;
  drawn_ = std::move(kept);
  if (!drawn_.empty()) last_drawn_ = extents(drawn_);
  // The shape follows once the engine paints what the page reports.
  update_view();
}

void OverlaySurface::follow(Rect place, const Rect& from, std::optional<Point> pointer) {
  if (!following_) {
    following_ = true;
    // What stands still while the element moves: the last picture without it.
    if (picture_ && !view_.empty()) {
      still_ = copy_of(picture_.get());
      still_at_ = {view_.x, view_.y, cairo_image_surface_get_width(picture_.get()),
                   cairo_image_surface_get_height(picture_.get())};
      CairoPtr still(cairo_create(still_.get()));
      cairo_set_operator(still.get(), CAIRO_OPERATOR_CLEAR);
      cairo_rectangle(still.get(), from.x - still_at_.x, from.y - still_at_.y, from.width,
                      from.height);
      cairo_fill(still.get());
      cairo_surface_flush(still_.get());
      still_shape_ = shape_of(still_.get(), still_at_.x, still_at_.y);
    }
    hold();
  }
  if (pointer) follow_offset_ = Point{pointer->x - place.x, pointer->y - place.y};
  follow_pointer(place);
}

// The page's picture of the element is the same at every place of the view,
// so moves that the page has not heard of take the view further.
void OverlaySurface::follow_pointer(Rect place) {
  if (follow_offset_ && pointer_) {
    place.x = pointer_->x - follow_offset_->x;
    place.y = pointer_->y - follow_offset_->y;
  }
  // The page stands placed for this view already: it hears of no frame.
  const Rect frame{place.x, place.y, width_, height_};
  if (place == view_ && frame_sent_ == frame) return;
  frame_sent_ = frame;
  set_view(place);
}

void OverlaySurface::pass_held_move() {
  if (!held_move_) return;
  const EventPtr move = std::move(held_move_);
  passing_move_ = true;
  gtk_widget_event(GTK_WIDGET(view_widget_.get()), move.get());
  passing_move_ = false;
}

void OverlaySurface::stop_following() {
  following_ = false;
  follow_offset_.reset();
  held_move_.reset();
  frame_sent_.reset();
  update_view();
  // What stood still shows until the engine paints the view's new place.
  if (!held_) drop_still();
}

void OverlaySurface::drop_still() {
  if (still_)
    gtk_widget_queue_draw_area(fixed_.get(), still_at_.x, still_at_.y, still_at_.width,
                               still_at_.height);
  still_.reset();
  still_shape_.clear();
}

void OverlaySurface::set_view(const Rect& place) {
  view_ = place;
  gtk_fixed_move(GTK_FIXED(fixed_.get()), GTK_WIDGET(view_widget_.get()), view_.x, view_.y);
  gtk_widget_set_size_request(GTK_WIDGET(view_widget_.get()), view_.width, view_.height);
}

void OverlaySurface::hold() {
  if (held_) {
    // The screen shows the picture held already.
    held_->since = g_get_monotonic_time();
    return;
  }
  if (!picture_ || view_.empty()) return;
  Held held{copy_of(picture_.get()), view_, {}, g_get_monotonic_time()};
  held.at.width = cairo_image_surface_get_width(held.picture.get());
  held.at.height = cairo_image_surface_get_height(held.picture.get());
  if (!gdk_screen_is_composited(screen_)) {
    held.shape = shape_of(held.picture.get(), held.at.x, held.at.y);
  }
  held_ = std::move(held);
  gtk_widget_queue_draw_area(fixed_.get(), held_->at.x, held_->at.y, held_->at.width,
                             held_->at.height);
}

// Whether a picture of the view, which covers `shape`, shows the page as it
// stands for the view's place: the element followed where it is, or what the
// page draws where it says, give or take an edge's smoothing.
bool OverlaySurface::shows_now(const std::vector<Rect>& shape) const {
  const Rect seen = extents(shape);
  if (following_) {
    const Rect element = grown(view_, -kFollowRoom);
    return contains(grown(seen, 1), element);
  }
  const Rect drawn = clamp(extents(drawn_), window_rect());
  if (drawn.empty() || seen.empty()) return drawn.empty() == seen.empty();
  auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
  return near(seen.x, drawn.x) && near(seen.y, drawn.y) &&
         near(seen.x + seen.width, drawn.x + drawn.width) &&
         near(seen.y + seen.height, drawn.y + drawn.height);
}

void OverlaySurface::release() {
  if (!held_) return;
  gtk_widget_queue_draw_area(fixed_.get(), held_->at.x, held_->at.y, held_->at.width,
                             held_->at.height);
  held_.reset();
  if (!following_) drop_still();
}

void OverlaySurface::update_view() {
  if (following_) return;
  // Nothing drawn: the view stays where the page last drew, so a box that
  // shows again where it was needs no change at all. Until the page first
  // draws it is a pixel: a first picture of the whole screen costs as much
  // as seconds of the box.
  Rect target = last_drawn_;
  if (takes_input_) {
    const Rect drawn = drawn_.empty() ? last_drawn_ : extents(drawn_);
    target = !drawn.empty() && contains(view_, drawn) ? view_ : grown(drawn, kEditRoom);
  }
  target = clamp(target, window_rect());
  if (target.empty()) target = {0, 0, 1, 1};
  if (target == view_ && frame_sent_) {
    // Same view, a window of another size: the page lays out anew.
    if (frame_sent_->width != width_ || frame_sent_->height != height_) send_frame();
    return;
  }
  if (target != view_) hold();
  set_view(target);
}

void OverlaySurface::update_shape() {
  if (gdk_screen_is_composited(screen_)) {
    clear_shape();
    return;
  }
  // No compositing manager: clear pixels would hide what lies beneath. Until
  // the view's next picture gives the shape, what the page reports is it.
  set_shape(drawn_);
  gtk_widget_queue_draw(GTK_WIDGET(view_widget_.get()));
}

// Straight to the X server on GDK's own connection, after what GTK has drawn
// so far and before the picture of the draw under way.
void OverlaySurface::set_shape(std::vector<Rect> rects) {
  if (rects.size() > kShapeRectanglesAtMost) rects = drawn_;
  if (shape_ == rects) return;
  GdkWindow* gdk_window = gtk_widget_get_window(window_.get());
  if (gdk_window == nullptr) return;  // realize sets it
  std::vector<XRectangle> xrects;
  xrects.reserve(rects.size());
  for (const Rect& r : rects) {
    xrects.push_back(XRectangle{static_cast<short>(r.x), static_cast<short>(r.y),
                                static_cast<unsigned short>(r.width),
                                static_cast<unsigned short>(r.height)});
  }
  XShapeCombineRectangles(gdk_x11_display_get_xdisplay(gdk_window_get_display(gdk_window)),
                          gdk_x11_window_get_xid(gdk_window), ShapeBounding, 0, 0, xrects.data(),
                          static_cast<int>(xrects.size()), ShapeSet, Unsorted);
  shape_ = std::move(rects);
}

void OverlaySurface::clear_shape() {
  GdkWindow* gdk_window = gtk_widget_get_window(window_.get());
  if (gdk_window == nullptr || !shape_) return;
  XShapeCombineMask(gdk_x11_display_get_xdisplay(gdk_window_get_display(gdk_window)),
                    gdk_x11_window_get_xid(gdk_window), ShapeBounding, 0, 0, None, ShapeSet);
  shape_.reset();
}

// The page hears where the view stands once it does, together with the new
// size, so that no picture shows the page offset for a size it does not have.
void OverlaySurface::send_frame() {
  if (!page_ready_) return;
  GtkAllocation allocation;
  gtk_widget_get_allocation(GTK_WIDGET(view_widget_.get()), &allocation);
  if (allocation.x < 0 || allocation.y < 0) return;  // not allocated yet
  Rect frame{allocation.x, allocation.y, width_, height_};
  if (frame_sent_ == frame) return;
  frame_sent_ = frame;
  std::string script = "window.__CORVANE__ && window.__CORVANE__.__frame(" +
                       std::to_string(frame.x) + "," + std::to_string(frame.y) + "," +
                       std::to_string(frame.width) + "," + std::to_string(frame.height) + ")";
  webkit_web_view_evaluate_javascript(view_widget_.get(), script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void OverlaySurface::on_composited_changed(GdkScreen*, gpointer data) {
  static_cast<OverlaySurface*>(data)->update_shape();
}

void OverlaySurface::on_monitors_changed(GdkScreen*, gpointer data) {
  static_cast<OverlaySurface*>(data)->place();
}

void OverlaySurface::on_realize(GtkWidget*, gpointer data) {
  auto* self = static_cast<OverlaySurface*>(data);
  self->shape_.reset();
  self->update_shape();
  if (self->keep_above_) self->set_keep_above(true);
}

void OverlaySurface::on_view_allocated(GtkWidget*, GdkRectangle*, gpointer data) {
  static_cast<OverlaySurface*>(data)->send_frame();
}

// While the view follows an element, a move with a button held moves the view
// and goes no further: the page would place the element and itself where the
// view goes, and the engine paint the same picture again. The page hears of
// the last such move before the button goes up, or before a move without it.
gboolean OverlaySurface::on_view_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<OverlaySurface*>(data);
  if (self->passing_move_) return FALSE;
  self->pointer_ = on_screen(event->x_root, event->y_root);
  constexpr auto kButtons = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK;
  if (!self->following_ || !self->follow_offset_ || (event->state & kButtons) == 0) {
    self->pass_held_move();
    return FALSE;
  }
  const Rect before = self->view_;
  self->follow_pointer(self->view_);
  // In the view's coordinates where it stands now, as the page will hear it.
  self->held_move_.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  self->held_move_->motion.x -= self->view_.x - before.x;
  self->held_move_->motion.y -= self->view_.y - before.y;
  return TRUE;
}

// The engine takes a crossing for a move to where it happened: the page
// hears of the move held back first, and the view goes where the pointer is.
gboolean OverlaySurface::on_view_crossing(GtkWidget*, GdkEventCrossing* event, gpointer data) {
  auto* self = static_cast<OverlaySurface*>(data);
  self->pass_held_move();
  self->pointer_ = on_screen(event->x_root, event->y_root);
  if (self->following_) self->follow_pointer(self->view_);
  return FALSE;
}

gboolean OverlaySurface::on_view_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
  static_cast<OverlaySurface*>(data)->pass_held_move();
  return FALSE;
}

bool OverlaySurface::paint_picture(GtkWidget* view, int width, int height) {
  if (!picture_ || cairo_image_surface_get_width(picture_.get()) != width ||
      cairo_image_surface_get_height(picture_.get()) != height) {
    picture_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  }
  if (cairo_surface_status(picture_.get()) != CAIRO_STATUS_SUCCESS) {
    picture_.reset();
    return false;
  }
  CairoPtr engine(cairo_create(picture_.get()));
  cairo_set_operator(engine.get(), CAIRO_OPERATOR_CLEAR);
  cairo_paint(engine.get());
  cairo_set_operator(engine.get(), CAIRO_OPERATOR_OVER);
  engine_drawing_ = true;
  gtk_widget_draw(view, engine.get());
  engine_drawing_ = false;
  cairo_surface_flush(picture_.get());
  return true;
}

// Every draw goes through a picture of the whole view: the shape and the
// held picture are made from it, and the engine paints it right. Without a
// GPU a frame reaches this process in shared memory, stored bottom up.
// WebKitGTK (2.50) paints it through a vertical flip and fills the draw's clip
// rectangle in the flipped space: it paints the clip's mirror about the view's
// middle, which is the clip itself only when the clip is centred vertically
// in the view, as a picture's is.
gboolean OverlaySurface::on_view_draw(GtkWidget* view, cairo_t* cr, gpointer data) {
  auto* self = static_cast<OverlaySurface*>(data);
  if (self->engine_drawing_) return FALSE;
  const int width = gtk_widget_get_allocated_width(view);
  const int height = gtk_widget_get_allocated_height(view);
  if (!self->paint_picture(view, width, height)) return FALSE;
  cairo_surface_t* picture = self->picture_.get();
  const bool shaped = !gdk_screen_is_composited(self->screen_);
  GtkAllocation at;
  gtk_widget_get_allocation(view, &at);
  std::vector<Rect> shape;
  if (shaped || self->held_) {
    shape = shape_of(picture, at.x, at.y);
  }
  if (self->held_) {
    if (!self->shows_now(shape) && g_get_monotonic_time() - self->held_->since < kHeldAtMostUs) {
      if (shaped) {
        shape = self->held_->shape;
        shape.insert(shape.end(), self->still_shape_.begin(), self->still_shape_.end());
        self->set_shape(std::move(shape));
      }
      return TRUE;
    }
    // The held picture goes in the next frame, with the whole place it covers:
    // both at once would show the element twice.
    self->release();
    gtk_widget_queue_draw(view);
    return TRUE;
  }
  if (shaped) {
    shape.insert(shape.end(), self->still_shape_.begin(), self->still_shape_.end());
    self->set_shape(std::move(shape));
  }
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

// What stood still, where no picture of the view lies over it: a translucent
// part drawn twice would show darker.
gboolean OverlaySurface::on_fixed_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* self = static_cast<OverlaySurface*>(data);
  if (self->still_) {
    const Rect& still = self->still_at_;
    const Rect over = self->held_ ? self->held_->at : self->following_ ? self->view_ : Rect{};
    cairo_save(cr);
    cairo_rectangle(cr, still.x, still.y, still.width, still.height);
    if (!over.empty()) {
      cairo_rectangle(cr, over.x, over.y, over.width, over.height);
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    }
    cairo_clip(cr);
    cairo_set_source_surface(cr, self->still_.get(), still.x, still.y);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  if (self->held_) {
    cairo_set_source_surface(cr, self->held_->picture.get(), self->held_->at.x, self->held_->at.y);
    cairo_paint(cr);
  }
  return FALSE;
}

}  // namespace corvane::shell
