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
// Without a GPU, the view grown for edit mode at a scale of two takes it over
// half a second: a shorter wait shows the page offset for the view before.
constexpr gint64 kHeldAtMostUs = 1'000'000;
// The room the page's bridge leaves around an element the view follows
// (FOLLOW_ROOM in bridge_script.cpp).
constexpr int kFollowRoom = 4;
constexpr auto kButtons = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK;

// Where the pointer stands on the screen in whole pixels, as the engine gives
// it to the page: the fraction dropped, which at a scale of two is a half.
Point on_screen(double x_root, double y_root) {
  return {static_cast<int>(std::floor(x_root)), static_cast<int>(std::floor(y_root))};
}

bool contains(const Rect& outer, const Rect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y &&
         inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// Pictures are made of the server's pixels, `scale` of them a side for each
// of the window's, and drawn into in the window's: what the engine paints
// into one is as sharp as the screen.
SurfacePtr new_picture(int width, int height, int scale) {
  SurfacePtr picture(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale));
  cairo_surface_set_device_scale(picture.get(), scale, scale);
  return picture;
}

int scale_of(cairo_surface_t* picture) {
  double x = 1, y = 1;
  cairo_surface_get_device_scale(picture, &x, &y);
  return std::max(1, static_cast<int>(std::lround(x)));
}

// Where a picture standing at (x, y) of the window lies, in the window's pixels.
Rect placed(cairo_surface_t* picture, int x, int y) {
  const int scale = scale_of(picture);
  return {x, y, cairo_image_surface_get_width(picture) / scale,
          cairo_image_surface_get_height(picture) / scale};
}

// What a picture standing at (x, y) of the window covers there, in the
// server's pixels.
std::vector<Rect> shape_of(cairo_surface_t* picture, int x, int y) {
  const int scale = scale_of(picture);
  return opaque_shape(cairo_image_surface_get_data(picture), cairo_image_surface_get_width(picture),
                      cairo_image_surface_get_height(picture),
                      cairo_image_surface_get_stride(picture), x * scale, y * scale);
}

std::vector<Rect> in_server_pixels(std::vector<Rect> rects, int scale) {
  for (Rect& r : rects)
    r = {r.x * scale, r.y * scale, r.width * scale, r.height * scale};
  return rects;
}

// The window's pixels that hold `r` of the server's.
Rect in_window_pixels(const Rect& r, int scale) {
  auto down = [scale](int v) { return v >= 0 ? v / scale : -((-v + scale - 1) / scale); };
  auto up = [&](int v) { return -down(-v); };
  const int left = down(r.x), top = down(r.y);
  return {left, top, up(r.x + r.width) - left, up(r.y + r.height) - top};
}

SurfacePtr copy_of(cairo_surface_t* picture) {
  const Rect size = placed(picture, 0, 0);
  SurfacePtr copy = new_picture(size.width, size.height, scale_of(picture));
  CairoPtr cr(cairo_create(copy.get()));
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr.get(), picture, 0, 0);
  cairo_paint(cr.get());
  cairo_surface_flush(copy.get());
  return copy;
}

// An event's place in its window, moved by (dx, dy).
void shift(GdkEvent* event, double dx, double dy) {
  switch (event->type) {
    case GDK_MOTION_NOTIFY:
      event->motion.x += dx;
      event->motion.y += dy;
      break;
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
      event->button.x += dx;
      event->button.y += dy;
      break;
    default:
      break;
  }
}

// The release of `press`'s button where `last` (the press or a move after
// it) took place.
GdkEvent* release_of(const GdkEvent* press, const GdkEvent* last) {
  GdkEvent* release = gdk_event_new(GDK_BUTTON_RELEASE);
  GdkEventButton& up = release->button;
  const guint button = press->button.button;
  GdkModifierType state{};
  gdk_event_get_coords(last, &up.x, &up.y);
  gdk_event_get_root_coords(last, &up.x_root, &up.y_root);
  gdk_event_get_state(last, &state);
  up.state = state;
  up.time = gdk_event_get_time(last);
  up.window = gdk_event_get_window(last);
  if (up.window != nullptr) g_object_ref(up.window);
  up.send_event = TRUE;
  up.button = button;
  // As the server reports a release: with the button still in the state.
  if (button >= 1 && button <= 5) up.state |= GDK_BUTTON1_MASK << (button - 1);
  gdk_event_set_device(release, gdk_event_get_device(last));
  gdk_event_set_source_device(release, gdk_event_get_source_device(last));
  return release;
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

// A GtkFixed asks for the place and size of its children: a view that
// follows the box past the window's edge would grow the window with it.
struct Stage {
  GtkFixed parent;
};
struct StageClass {
  GtkFixedClass parent_class;
};

G_DEFINE_TYPE(Stage, stage, GTK_TYPE_FIXED)

void stage_init(Stage*) {}

void stage_no_size(GtkWidget*, gint* minimum, gint* natural) {
  *minimum = 0;
  *natural = 0;
}

void stage_class_init(StageClass* klass) {
  GTK_WIDGET_CLASS(klass)->get_preferred_width = stage_no_size;
  GTK_WIDGET_CLASS(klass)->get_preferred_height = stage_no_size;
}

}  // namespace

bool OverlaySurface::wanted(bool transparent, bool fullscreen, GdkDisplay* display) {
  return transparent && fullscreen && GDK_IS_X11_DISPLAY(display);
}

GtkWidget* OverlaySurface::new_stage() {
  return GTK_WIDGET(g_object_new(stage_get_type(), nullptr));
}

OverlaySurface::OverlaySurface(GtkWidget* window, GtkWidget* stage, WebKitWebView* view)
    : window_(add_ref(window)),
      stage_(add_ref(stage)),
      view_widget_(add_ref(view)),
      screen_(gtk_widget_get_screen(window)) {
  g_signal_connect(screen_, "composited-changed", G_CALLBACK(on_composited_changed), this);
  g_signal_connect(screen_, "monitors-changed", G_CALLBACK(on_monitors_changed), this);
  g_signal_connect(screen_, "size-changed", G_CALLBACK(on_monitors_changed), this);
  g_signal_connect(window, "realize", G_CALLBACK(on_realize), this);
  g_signal_connect(window, "unmap-event", G_CALLBACK(on_unmap), this);
  g_signal_connect_after(view, "size-allocate", G_CALLBACK(on_view_allocated), this);
  g_signal_connect(view, "draw", G_CALLBACK(on_view_draw), this);
  // Before the engine's own handlers, which these signals run last.
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_view_press), this);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_view_motion), this);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_view_release), this);
  g_signal_connect(view, "enter-notify-event", G_CALLBACK(on_view_crossing), this);
  g_signal_connect(view, "leave-notify-event", G_CALLBACK(on_view_crossing), this);
  g_signal_connect(view, "grab-broken-event", G_CALLBACK(on_view_grab_broken), this);
  g_signal_connect(stage, "draw", G_CALLBACK(on_stage_draw), this);
}

OverlaySurface::~OverlaySurface() {
  g_signal_handlers_disconnect_by_data(screen_, this);
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  g_signal_handlers_disconnect_by_data(view_widget_.get(), this);
  g_signal_handlers_disconnect_by_data(stage_.get(), this);
}

void OverlaySurface::place() {
  GdkMonitor* monitor = monitor_of(window_.get());
  if (monitor == nullptr) return;
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  width_ = geometry.width;
  height_ = geometry.height;
  gtk_widget_set_size_request(stage_.get(), width_, height_);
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
  // The engine that had the press is gone, and with it its release.
  press_.reset();
  move_.reset();
  move_kept_ = false;
  follow_.reset();
  update_view();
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
    if (!follow_) begin_follow(from.value_or(*follow));
    if (pointer) follow_->offset = Point{pointer->x - follow->x, pointer->y - follow->y};
    follow_pointer(*follow);
    return;
  }
  if (follow_) end_follow();
  if (kept == drawn_) return;
  drawn_ = std::move(kept);
  if (!drawn_.empty()) last_drawn_ = extents(drawn_);
  // The shape follows once the engine paints what the page reports.
  update_view();
}

// Following begins: what stands still while the element moves is the last
// picture without the element where it stood (`from`).
void OverlaySurface::begin_follow(const Rect& from) {
  drop_still();
  follow_.emplace();
  if (picture_ && !view_.empty()) {
    Still still{copy_of(picture_.get()), placed(picture_.get(), view_.x, view_.y), {}};
    CairoPtr cr(cairo_create(still.picture.get()));
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr.get(), from.x - still.at.x, from.y - still.at.y, from.width, from.height);
    cairo_fill(cr.get());
    cairo_surface_flush(still.picture.get());
    still.shape = shape_of(still.picture.get(), still.at.x, still.at.y);
    still_ = std::move(still);
  }
  hold();
}

// The page's picture of the element is the same at every place of the view,
// so moves that the page has not heard of take the view further.
void OverlaySurface::follow_pointer(Rect place) {
  if (follow_->offset && pointer_) {
    place.x = pointer_->x - follow_->offset->x;
    place.y = pointer_->y - follow_->offset->y;
  }
  // The page stands placed for this view already: it hears of no frame.
  const Rect frame{place.x, place.y, width_, height_};
  if (place == view_ && frame_sent_ == frame) return;
  frame_sent_ = frame;
  set_view(place);
}

// Following ends: the view covers what the page draws again, and shows the
// element's last picture until the engine has painted it there.
void OverlaySurface::end_follow() {
  hold();
  follow_.reset();
  frame_sent_.reset();
  update_view();
  if (!held_) drop_still();
}

void OverlaySurface::pass_kept_move() {
  if (!move_kept_) return;
  move_kept_ = false;
  passing_ = true;
  gtk_widget_event(GTK_WIDGET(view_widget_.get()), move_.get());
  passing_ = false;
}

void OverlaySurface::end_press(bool released) {
  pass_kept_move();
  if (!press_) return;
  const EventPtr press = std::move(press_);
  const EventPtr last = std::move(move_);
  if (released) return;
  const EventPtr release(release_of(press.get(), last ? last.get() : press.get()));
  passing_ = true;
  gtk_widget_event(GTK_WIDGET(view_widget_.get()), release.get());
  passing_ = false;
}

void OverlaySurface::drop_still() {
  if (still_)
    gtk_widget_queue_draw_area(stage_.get(), still_->at.x, still_->at.y, still_->at.width,
                               still_->at.height);
  still_.reset();
}

void OverlaySurface::set_view(const Rect& place) {
  // The pointer's last events stand where they did on the screen.
  for (GdkEvent* event : {press_.get(), move_.get()}) {
    if (event != nullptr) shift(event, view_.x - place.x, view_.y - place.y);
  }
  view_ = place;
  gtk_fixed_move(GTK_FIXED(stage_.get()), GTK_WIDGET(view_widget_.get()), view_.x, view_.y);
  gtk_widget_set_size_request(GTK_WIDGET(view_widget_.get()), view_.width, view_.height);
}

void OverlaySurface::hold() {
  if (held_) {
    // The screen shows the picture held already.
    held_->since = g_get_monotonic_time();
    return;
  }
  if (!picture_ || view_.empty()) return;
  Held held{copy_of(picture_.get()),
            placed(picture_.get(), view_.x, view_.y),
            {},
            g_get_monotonic_time(),
            follow_.has_value()};
  if (!gdk_screen_is_composited(screen_)) {
    held.shape = shape_of(held.picture.get(), held.at.x, held.at.y);
  }
  held_ = std::move(held);
  gtk_widget_queue_draw_area(stage_.get(), held_->at.x, held_->at.y, held_->at.width,
                             held_->at.height);
}

// Whether a picture of the view that covers `seen` shows the page as it
// stands for the view's place: the element followed where it is, or what the
// page draws where it says, give or take an edge's smoothing.
bool OverlaySurface::shows_now(const Rect& seen) const {
  if (follow_) {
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
  gtk_widget_queue_draw_area(stage_.get(), held_->at.x, held_->at.y, held_->at.width,
                             held_->at.height);
  held_.reset();
  if (!follow_) drop_still();
}

void OverlaySurface::update_view() {
  if (follow_) return;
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
  set_shape(in_server_pixels(drawn_, gtk_widget_get_scale_factor(window_.get())));
  gtk_widget_queue_draw(GTK_WIDGET(view_widget_.get()));
}

// Straight to the X server on GDK's own connection, after what GTK has drawn
// so far and before the picture of the draw under way.
void OverlaySurface::set_shape(std::vector<Rect> rects) {
  if (rects.size() > kShapeRectanglesAtMost)
    rects = in_server_pixels(drawn_, gtk_widget_get_scale_factor(window_.get()));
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

// An unmapped window loses the pointer's grab: its release goes elsewhere.
gboolean OverlaySurface::on_unmap(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<OverlaySurface*>(data)->end_press(false);
  return FALSE;
}

void OverlaySurface::on_view_allocated(GtkWidget*, GdkRectangle*, gpointer data) {
  static_cast<OverlaySurface*>(data)->send_frame();
}

gboolean OverlaySurface::on_view_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<OverlaySurface*>(data);
  if (self->passing_ || self->press_ || event->type != GDK_BUTTON_PRESS) return FALSE;
  self->press_.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  self->move_.reset();
  self->move_kept_ = false;
  return FALSE;
}

// While the view follows an element, a move with a button held moves the view
// and goes no further: the page would place the element and itself where the
// view goes, and the engine paint the same picture again. The page hears of
// the last such move before the button goes up, or before a move without it.
gboolean OverlaySurface::on_view_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<OverlaySurface*>(data);
  if (self->passing_) return FALSE;
  self->pointer_ = on_screen(event->x_root, event->y_root);
  const bool held = (event->state & kButtons) != 0;
  // A button that went up where the view did not see it.
  if (!held) self->end_press(false);
  const bool keep = self->follow_ && self->follow_->offset && held && self->press_;
  if (!keep) self->pass_kept_move();
  // A move kept before this one goes nowhere: the page hears of the last.
  self->move_.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  self->move_kept_ = keep;
  if (keep) self->follow_pointer(self->view_);
  return keep;
}

// The engine takes a crossing for a move to where it happened. While the view
// follows the pointer with the button held, it crosses the pointer as it goes:
// the engine hears nothing of that, and the view goes where the pointer is.
// Any other crossing comes after the move kept back.
gboolean OverlaySurface::on_view_crossing(GtkWidget*, GdkEventCrossing* event, gpointer data) {
  auto* self = static_cast<OverlaySurface*>(data);
  if (self->passing_) return FALSE;
  self->pointer_ = on_screen(event->x_root, event->y_root);
  if ((event->state & kButtons) == 0) self->end_press(false);
  if (self->follow_ && self->press_) {
    self->follow_pointer(self->view_);
    return TRUE;
  }
  self->pass_kept_move();
  return FALSE;
}

gboolean OverlaySurface::on_view_release(GtkWidget*, GdkEventButton*, gpointer data) {
  auto* self = static_cast<OverlaySurface*>(data);
  if (!self->passing_) self->end_press(true);
  return FALSE;
}

gboolean OverlaySurface::on_view_grab_broken(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<OverlaySurface*>(data)->end_press(false);
  return FALSE;
}

bool OverlaySurface::paint_picture(GtkWidget* view, int width, int height) {
  const int scale = gtk_widget_get_scale_factor(view);
  if (!picture_ || placed(picture_.get(), 0, 0) != Rect{0, 0, width, height} ||
      scale_of(picture_.get()) != scale) {
    picture_ = new_picture(width, height, scale);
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
  auto with_still = [&](std::vector<Rect> rects) {
    if (self->still_)
      rects.insert(rects.end(), self->still_->shape.begin(), self->still_->shape.end());
    return rects;
  };
  if (self->held_) {
    if (!self->shows_now(in_window_pixels(extents(shape), scale_of(picture))) &&
        g_get_monotonic_time() - self->held_->since < kHeldAtMostUs) {
      if (shaped) self->set_shape(with_still(self->held_->shape));
      return TRUE;
    }
    // The held picture goes in the next frame, with the whole place it covers:
    // both at once would show the element twice.
    self->release();
    gtk_widget_queue_draw(view);
    return TRUE;
  }
  if (shaped) self->set_shape(with_still(std::move(shape)));
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

// What stood still, beneath the view; where a held picture shows it as well,
// that picture alone: a translucent part drawn twice would show darker.
gboolean OverlaySurface::on_stage_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* self = static_cast<OverlaySurface*>(data);
  const Held* held = self->held_ ? &*self->held_ : nullptr;
  if (self->still_) {
    const Rect& still = self->still_->at;
    cairo_save(cr);
    cairo_rectangle(cr, still.x, still.y, still.width, still.height);
    if (held != nullptr && !held->alone) {
      cairo_rectangle(cr, held->at.x, held->at.y, held->at.width, held->at.height);
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    }
    cairo_clip(cr);
    cairo_set_source_surface(cr, self->still_->picture.get(), still.x, still.y);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  if (held != nullptr) {
    cairo_set_source_surface(cr, held->picture.get(), held->at.x, held->at.y);
    cairo_paint(cr);
  }
  return FALSE;
}

}  // namespace corvane::shell
