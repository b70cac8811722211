#include "overlay_surface.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <string>
#include <utility>

#include "app/c_ptr.h"

namespace corvane::shell {

namespace {

using RegionPtr = CPtr<cairo_region_t, cairo_region_destroy>;
using SurfacePtr = CPtr<cairo_surface_t, cairo_surface_destroy>;
using CairoPtr = CPtr<cairo_t, cairo_destroy>;

// Beyond this many rectangles the shape is their extents: an X shape of
// thousands of rectangles costs the server more than the pixels it spares.
constexpr size_t kShapeRectanglesAtMost = 256;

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
}

OverlaySurface::~OverlaySurface() {
  g_signal_handlers_disconnect_by_data(screen_, this);
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  g_signal_handlers_disconnect_by_data(view_widget_.get(), this);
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

void OverlaySurface::drawn(std::vector<Rect> rects) {
  std::vector<Rect> kept;
  for (const Rect& r : rects) {
    Rect inside = clamp(r, window_rect());
    if (!inside.empty()) kept.push_back(inside);
  }
  if (kept.size() > kShapeRectanglesAtMost) kept = {extents(kept)};
  if (kept == drawn_) return;
  drawn_ = std::move(kept);
  if (!drawn_.empty()) last_drawn_ = extents(drawn_);
  update_shape();
  update_view();
}

void OverlaySurface::update_view() {
  // Nothing drawn: the view stays where the page last drew, so a box that
  // shows again where it was needs no change at all. Until the page first
  // draws it is a pixel: a first picture of the whole screen costs as much
  // as seconds of the box.
  Rect target = takes_input_ ? window_rect() : last_drawn_;
  target = clamp(target, window_rect());
  if (target.empty()) target = {0, 0, 1, 1};
  if (target == view_ && frame_sent_) {
    // Same view, a window of another size: the page lays out anew.
    if (frame_sent_->width != width_ || frame_sent_->height != height_) send_frame();
    return;
  }
  view_ = target;
  gtk_fixed_move(GTK_FIXED(fixed_.get()), GTK_WIDGET(view_widget_.get()), view_.x, view_.y);
  gtk_widget_set_size_request(GTK_WIDGET(view_widget_.get()), view_.width, view_.height);
}

void OverlaySurface::update_shape() {
  if (gdk_screen_is_composited(screen_)) {
    gtk_widget_shape_combine_region(window_.get(), nullptr);
    return;
  }
  // No compositing manager: clear pixels would hide what lies beneath.
  RegionPtr region(cairo_region_create());
  for (const Rect& r : drawn_) {
    cairo_rectangle_int_t rect{r.x, r.y, r.width, r.height};
    cairo_region_union_rectangle(region.get(), &rect);
  }
  gtk_widget_shape_combine_region(window_.get(), region.get());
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
  if (self->keep_above_) self->set_keep_above(true);
}

void OverlaySurface::on_view_allocated(GtkWidget*, GdkRectangle*, gpointer data) {
  static_cast<OverlaySurface*>(data)->send_frame();
}

// Without a GPU a frame reaches this process in shared memory, stored bottom
// up. WebKitGTK (2.50) paints it through a vertical flip and fills the draw's
// clip rectangle in the flipped space: it paints the clip's mirror about the
// view's middle. That is the clip itself only when the clip is centred
// vertically in the view: so for a view shown whole, never for one the
// window's shape shows in parts, as the edit mode's whole-window view without
// a compositing manager is; the box and the panel stay black there. Such a
// draw goes into a picture whose rows are centred in the view, which the
// engine fills whole, and from there into the clip. Can go once the engine
// fills the clip it was given.
gboolean OverlaySurface::on_view_draw(GtkWidget* view, cairo_t* cr, gpointer data) {
  auto* self = static_cast<OverlaySurface*>(data);
  if (self->engine_drawing_) return FALSE;
  GdkRectangle clip;
  if (!gdk_cairo_get_clip_rectangle(cr, &clip)) return FALSE;
  const int height = gtk_widget_get_allocated_height(view);
  const int mirrored_top = height - (clip.y + clip.height);
  if (mirrored_top == clip.y) return FALSE;
  const int top = std::max(0, std::min(clip.y, mirrored_top));
  SurfacePtr picture(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, clip.width, height - 2 * top));
  if (cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS) return FALSE;
  {
    CairoPtr engine(cairo_create(picture.get()));
    cairo_translate(engine.get(), -clip.x, -top);
    self->engine_drawing_ = true;
    gtk_widget_draw(view, engine.get());
    self->engine_drawing_ = false;
  }
  cairo_set_source_surface(cr, picture.get(), clip.x, top);
  cairo_paint(cr);
  return TRUE;
}

}  // namespace corvane::shell
