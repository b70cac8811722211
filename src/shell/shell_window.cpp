/*
 * Wraps one GTK window and its WebKit view. create builds both from a WindowConfig with the bridge
 * script and a "corvane" message handler, inside an overlay stage when one is wanted, then
 * connects the signal handlers. open then loads the page. Application events go through deliver,
 * which evaluates them at once when the page's bridge has reported ready and holds them otherwise.
 * Page messages arrive in on_message, which handles "ready" and "drawn" itself and hands every
 * other call to the owner. When the web process ends, the page is loaded again from an idle
 * callback within a RestartBudget, and sent_ is replayed once it is ready. Destroy runs closed,
 * which drops all handlers and the pending idle source before the owner may free the window.
 */
#include "shell_window.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "bridge_script.h"
#include "command_router.h"
#include "event_queue.h"
#include "gobject_ptr.h"
#include "main_thread.h"
#include "message_handler.h"

namespace corvane::shell {

namespace {

using RegionPtr = CPtr<cairo_region_t, cairo_region_destroy>;
using UserScriptPtr = CPtr<WebKitUserScript, webkit_user_script_unref>;

// Events held for a page that is not ready yet; a page that never gets there
// must not make them grow without end.
constexpr size_t kWaitingAtMost = 256;

ShellError window_gone_error(const std::string& label) {
  return ShellError{"the window " + label + " no longer exists"};
}

// With no window manager nobody gives a window the focus when it first shows:
// the window takes it itself, once, as a manager would give it.
gboolean focus_without_manager(GtkWidget* window, GdkEvent*, gpointer) {
  // Disconnected first so the focus is taken at most once, on the first map. Returning FALSE lets
  // other map handlers still see the event.
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(focus_without_manager),
                                       nullptr);
  GdkScreen* screen = gtk_widget_get_screen(window);
  // The focus is taken only on an X11 screen whose window manager does not advertise
  // _NET_ACTIVE_WINDOW; on any other screen nothing is done.
  if (GDK_IS_X11_SCREEN(screen) &&
      !gdk_x11_screen_supports_net_wm_hint(screen,
                                           gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"))) {
    gdk_window_focus(gtk_widget_get_window(window), GDK_CURRENT_TIME);
  }
  return FALSE;
}

}  // namespace

ShellError off_main_thread_error() {
  return ShellError{"windows can only be changed on the main thread"};
}

std::shared_ptr<ShellWindow> ShellWindow::create(WindowOwner& owner, const WindowConfig& config,
                                                 WebKitWebContext* context,
                                                 WebKitWebView* related) {
  const bool overlay =
      OverlaySurface::wanted(config.transparent, config.fullscreen, gdk_display_get_default());
  // An overlay is no window a manager may frame, stack or focus.
  GtkWidget* window = gtk_window_new(overlay ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  gtk_window_set_deletable(GTK_WINDOW(window), config.closable);
  gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
  gtk_window_set_keep_above(GTK_WINDOW(window), config.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), config.skip_taskbar);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), config.focus);
  // Overlay windows are popups, so only a focusable toplevel gets the handler.
  if (config.focus && !overlay) {
    g_signal_connect(window, "map-event", G_CALLBACK(focus_without_manager), nullptr);
  }
  if (config.transparent) {
    // A screen with no RGBA visual leaves the default visual, but the window is still made
    // app-paintable.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
      gtk_widget_set_visual(window, visual);
    }
    gtk_widget_set_app_paintable(window, TRUE);
  }

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // Injected at document start in the top frame only, so the bridge exists before any page script
  // runs.
  UserScriptPtr script(webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                              nullptr));
  webkit_user_content_manager_add_script(content.get(), script.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "corvane",
                                                                         nullptr);
  // A view related to another shares its web process: one process less to
  // start, and one script heap less to keep.
  auto* view = WEBKIT_WEB_VIEW(related != nullptr
                                   ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                  "user-content-manager", content.get(), nullptr)
                                   : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                  "user-content-manager", content.get(), nullptr));
  if (config.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  } else {
    // Without a GPU, accelerated compositing runs on software OpenGL and costs
    // an opaque page seconds of CPU at start for nothing it shows. A
    // transparent page keeps it: the non-composited path blends each repaint
    // over the picture before, so translucent parts that change leave ghosts.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // In overlay mode the view sits at (0,0) in a fixed stage that fills the window, and the surface
  // drives the three together.
  std::unique_ptr<OverlaySurface> surface;
  if (overlay) {
    GtkWidget* stage = OverlaySurface::new_stage();
    gtk_container_add(GTK_CONTAINER(window), stage);
    gtk_fixed_put(GTK_FIXED(stage), GTK_WIDGET(view), 0, 0);
    surface = std::make_unique<OverlaySurface>(window, stage, view);
  } else {
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  }

  // The constructor takes references of its own, so the local content pointer may drop its
  // reference when create returns.
  auto shell_window = std::make_shared<ShellWindow>(
      owner, config.label, window, view, content.get(), std::move(surface), config.transparent);
  // Connected only after construction, since every handler receives the raw this pointer.
  shell_window->connect();
  return shell_window;
}

ShellWindow::ShellWindow(WindowOwner& owner, std::string label, GtkWidget* window,
                         WebKitWebView* view, WebKitUserContentManager* content,
                         std::unique_ptr<OverlaySurface> surface, bool over_others)
    : owner_(owner),
      label_(std::move(label)),
      window_(add_ref(window)),
      view_(add_ref(view)),
      content_(add_ref(content)),
      surface_(std::move(surface)),
      over_others_(over_others),
      restarts_(kWebProcessEndsAtMost, kWebProcessEndsWithin) {}

void ShellWindow::open(const WindowConfig& config) {
  // An overlay is placed by its surface and ignores config.fullscreen here; maximize applies in
  // both modes.
  if (surface_) {
    surface_->place();
  } else if (config.fullscreen) {
    gtk_window_fullscreen(GTK_WINDOW(window_.get()));
  }
  if (config.maximized) gtk_window_maximize(GTK_WINDOW(window_.get()));
  // For example, a page of "index.html" gives kAppOrigin followed by "/index.html". load_again
  // reuses this address.
  page_ = std::string(kAppOrigin) + "/" + config.page;
  webkit_web_view_load_uri(view_.get(), page_.c_str());
  if (config.visible) {
    gtk_widget_show_all(window_.get());
  } else {
    // A hidden window still shows its view, so the page loads and can take events before the
    // window is shown.
    gtk_widget_show(GTK_WIDGET(view_.get()));
  }
}

ShellStatus ShellWindow::set_ignore_cursor_events(bool ignore) {
  if (auto ok = usable(); !ok) return ok;
  if (ignore) {
    // An empty input shape lets every pointer event through to what lies beneath.
    RegionPtr empty(cairo_region_create());
    gtk_widget_input_shape_combine_region(window_.get(), empty.get());
  } else {
    // A null region removes the input shape, so the whole window takes input again.
    gtk_widget_input_shape_combine_region(window_.get(), nullptr);
  }
  // The surface is told as well, so its own handling of input agrees with the window's shape.
  if (surface_) surface_->set_takes_input(!ignore);
  return {};
}

ShellStatus ShellWindow::set_decorations(bool decorations) {
  if (auto ok = usable(); !ok) return ok;
  gtk_window_set_decorated(GTK_WINDOW(window_.get()), decorations);
  return {};
}

ShellStatus ShellWindow::set_always_on_top(bool on_top) {
  if (auto ok = usable(); !ok) return ok;
  // Only X11 lets an ordinary client stay above other windows.
  if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(window_.get()))) {
    return unexpected(ShellError{"keeping a window on top needs the X11 backend"});
  }
  if (surface_) {
    surface_->set_keep_above(on_top);
  } else {
    gtk_window_set_keep_above(GTK_WINDOW(window_.get()), on_top);
  }
  return {};
}

ShellStatus ShellWindow::set_title(std::string_view title) {
  if (auto ok = usable(); !ok) return ok;
  gtk_window_set_title(GTK_WINDOW(window_.get()), std::string(title).c_str());
  return {};
}

ShellStatus ShellWindow::usable() const {
  // A closed window is reported before the thread check, so even an off-thread call on it gets the
  // window-gone error. main_thread_ is the thread that constructed the window.
  if (!alive_) return unexpected(window_gone_error(label_));
  if (std::this_thread::get_id() != main_thread_) return unexpected(off_main_thread_error());
  return {};
}

void ShellWindow::connect() {
  // Every handler gets this as its data, which lets disconnect remove them all by data.
  g_signal_connect(window_.get(), "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_.get(), "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_.get(), "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_.get(), "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_.get(), "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_.get(), "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   this);
  g_signal_connect(content_.get(), "script-message-with-reply-received::corvane",
                   G_CALLBACK(on_message), this);
}

void ShellWindow::deliver(const std::string& event, const std::string& payload) {
  // Recorded even when the event is evaluated at once, so that a replay after the process ends
  // covers every event sent.
  sent_.sent(event, payload);
  if (ready_) {
    evaluate(emit_script(event, payload));
    return;
  }
  if (give_again_) return;  // the page is given sent_ instead
  // With 256 events held, the oldest is dropped before the new one is added, so at most 256 wait.
  if (waiting_.size() >= kWaitingAtMost) waiting_.pop_front();
  waiting_.push_back(emit_script(event, payload));
}

void ShellWindow::page_ready() {
  ready_ = true;
  // Where the view stands first: the held events may show the box.
  if (surface_) surface_->page_ready();
  if (give_again_) {
    give_again_ = false;
    // Nothing waits in this case: web_process_ended cleared waiting_, and deliver does not queue
    // while give_again_ is set.
    for (const LastEvents::Event& event : sent_.again())
      evaluate(emit_script(event.name, event.payload));
    return;
  }
  while (!waiting_.empty()) {
    evaluate(waiting_.front());
    waiting_.pop_front();
  }
}

// Whatever the reason the engine gives: the page is loaded again in the same
// view, at the same size and place, unless its process keeps ending.
void ShellWindow::web_process_ended() {
  // Cleared so that deliver stops evaluating scripts until the reloaded document's bridge says it
  // is ready.
  ready_ = false;
  waiting_.clear();
  give_again_ = true;
  if (surface_) surface_->page_gone();
  // With the limit of 5 ends in 10 s, ends at 0, 2, 4, 6 and 8 s make the fifth call return false.
  // An end at 11 s after one at 0 s drops the old one and is allowed.
  if (restarts_.ended(RestartBudget::Clock::now())) {
    // Not from inside the engine's own handling of the end.
    if (load_again_source_ == 0) {
      // At most one reload is pending at a time. The callback clears the id before it loads again,
      // so a later end can schedule another.
      load_again_source_ = g_idle_add(
          [](gpointer data) -> gboolean {
            auto* self = static_cast<ShellWindow*>(data);
            self->load_again_source_ = 0;
            main_thread().guarded([&] { self->load_again(); });
            return G_SOURCE_REMOVE;
          },
          this);
    }
    return;
  }
  // Hidden so that the last picture of a transparent window does not stay over other programs.
  if (over_others_) {
    if (surface_) surface_->set_keep_above(false);
    gtk_widget_hide(window_.get());
  }
  owner_.page_given_up(label_);
}

void ShellWindow::load_again() {
  webkit_web_view_load_uri(view_.get(), page_.c_str());
}

void ShellWindow::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_.get(), script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void ShellWindow::page_drawn(const nlohmann::json& rects, const nlohmann::json& follow,
                             const nlohmann::json& from, const nlohmann::json& pointer) {
  // Ignored without an overlay surface, or when the page sends no array of rectangles.
  if (!surface_ || !rects.is_array()) return;
  // Whole pixels; anything else draws nothing.
  auto at = [](const nlohmann::json& r, size_t i) {
    // Integers are clamped to ±1048576 before the cast to int, so a huge value such as 5000000
    // becomes 1048576 instead of overflowing. Any non-integer becomes 0.
    return r[i].is_number_integer()
               ? static_cast<int>(std::clamp<int64_t>(r[i].get<int64_t>(), -(1 << 20), 1 << 20))
               : 0;
  };
  auto rect = [&](const nlohmann::json& r) -> std::optional<Rect> {
    // Anything that is not a four-element array is no rectangle: it is left out of drawn, and as
    // follow or from it becomes nullopt.
    if (!r.is_array() || r.size() != 4) return std::nullopt;
    return Rect{at(r, 0), at(r, 1), at(r, 2), at(r, 3)};
  };
  std::vector<Rect> drawn;
  for (const auto& r : rects) {
    if (auto one = rect(r)) drawn.push_back(*one);
  }
  std::optional<Point> on_screen;
  // The pointer is passed only when it is a two-element array.
  if (pointer.is_array() && pointer.size() == 2) on_screen = Point{at(pointer, 0), at(pointer, 1)};
  surface_->drawn(std::move(drawn), rect(follow), rect(from), on_screen);
}

void ShellWindow::closed() {
  // Cleared first, so usable refuses every later change. The surface is then destroyed before the
  // handlers go.
  alive_ = false;
  surface_.reset();
  disconnect();
}

void ShellWindow::disconnect() {
  // Removing the pending idle source keeps its callback from ever running on a freed window. A
  // second call, from the destructor after closed, finds no source and no handlers left to remove.
  if (load_again_source_ != 0) {
    g_source_remove(load_again_source_);
    load_again_source_ = 0;
  }
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  g_signal_handlers_disconnect_by_data(content_.get(), this);
}

gboolean ShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  main_thread().guarded(
      [&] { self->owner_.window_event(WindowEvent::Kind::CloseRequested, self->label_); });
  // Returning FALSE lets GTK's default handling destroy the window, which then runs on_destroy.
  return FALSE;  // nobody ended the process: the window closes
}

void ShellWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  // Owner and label are copied out first, because window_gone may free self. closed runs before
  // the owner hears of it, so no handler fires into the freed object.
  WindowOwner& owner = self->owner_;
  std::string label = self->label_;
  self->closed();
  main_thread().guarded([&] { owner.window_event(WindowEvent::Kind::Destroyed, label); });
  owner.window_gone(label);  // may free self
}

gboolean ShellWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  main_thread().guarded([&] {
    // The sizes start at -1, so the first configure with a real size reports Resized. After that,
    // only actual changes are reported.
    if (event->width != self->width_ || event->height != self->height_) {
      self->width_ = event->width;
      self->height_ = event->height;
      self->owner_.window_event(WindowEvent::Kind::Resized, self->label_);
    }
    if (event->x != self->x_ || event->y != self->y_) {
      self->x_ = event->x;
      self->y_ = event->y;
      self->owner_.window_event(WindowEvent::Kind::Moved, self->label_);
    }
  });
  // FALSE lets GTK handle the configure event as well.
  return FALSE;
}

gboolean ShellWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  main_thread().guarded(
      [&] { self->owner_.window_event(WindowEvent::Kind::Focused, self->label_); });
  return FALSE;
}

gboolean ShellWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  main_thread().guarded(
      [&] { self->owner_.window_event(WindowEvent::Kind::Unfocused, self->label_); });
  return FALSE;
}

// A web view never leaves the application's origin and opens no windows of its
// own; links go to the system's handler through the page-side interface.
gboolean ShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer) {
  // Other decision types, such as responses, take WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // New-window requests are always refused, and so is any navigation with no URI or outside the
  // application's addresses. TRUE tells WebKit the decision has been made.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || uri == nullptr ||
      !is_app_address(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// A new document is on its way: what is sent from now on waits for its bridge.
void ShellWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Only the start of a load matters. What is already held in waiting_ stays and is evaluated once
  // the new document reports ready.
  if (event != WEBKIT_LOAD_STARTED) return;
  auto* self = static_cast<ShellWindow*>(data);
  self->ready_ = false;
  if (self->surface_) self->surface_->page_loading();
}

void ShellWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                            gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  main_thread().guarded([&] { self->web_process_ended(); });
}

GtkWidget* ShellWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  // Returning null means no view is created for window.open or for target links.
  return nullptr;
}

gboolean ShellWindow::on_message(WebKitUserContentManager*, JSCValue* message,
                                 WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  main_thread().guarded([&] {
    answer_message(message, reply, [&](const nlohmann::json& call) -> CommandAnswer {
      // The view's address is read when each message arrives, so "ready" and "drawn" are honored
      // only from an application page. Any other call is handed to the owner together with that
      // address.
      const char* uri = webkit_web_view_get_uri(self->view_.get());
      std::string page = uri != nullptr ? uri : "";
      // A call that is not a JSON object has no kind and goes straight to the owner.
      auto kind = call.is_object() ? call.find("kind") : call.end();
      if (kind != call.end() && *kind == "ready" && is_app_address(page)) {
        self->page_ready();
        return nlohmann::json();
      }
      if (kind != call.end() && *kind == "drawn" && is_app_address(page)) {
        self->page_drawn(
            call.value("rects", nlohmann::json()), call.value("follow", nlohmann::json()),
            call.value("from", nlohmann::json()), call.value("pointer", nlohmann::json()));
        return nlohmann::json();
      }
      return self->owner_.call_command(page, call);
    });
  });
  // TRUE tells WebKit that the message is taken and that the reply is answered through
  // answer_message.
  return TRUE;
}

}  // namespace corvane::shell
