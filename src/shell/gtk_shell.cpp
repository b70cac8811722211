#include "gtk_shell.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <system_error>
#include <utility>

#include "gobject_ptr.h"
#include "panic.h"

namespace corvane::shell {

namespace {

// Turns anything thrown into a fatal error, writing the panic line for those
// that are not fatal errors already.
std::exception_ptr as_fatal(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const FatalError&) {
    return error;
  } catch (const std::exception& e) {
    PanicInfo info{e.what(), std::source_location::current()};
    panic_hook(info);
    return std::make_exception_ptr(FatalError(std::move(info)));
  } catch (...) {
    PanicInfo info{"an unknown exception", std::source_location::current()};
    panic_hook(info);
    return std::make_exception_ptr(FatalError(std::move(info)));
  }
}

bool is_app_address(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  std::string_view rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/';
}

ShellError window_gone_error(const std::string& label) {
  return ShellError{"the window " + label + " no longer exists"};
}

ShellError off_main_thread_error() {
  return ShellError{"windows can only be changed on the main thread"};
}

}  // namespace

// One window with its web view. Main thread only.
class ShellWindow final : public Window {
 public:
  ShellWindow(GtkApp& app, std::string label, GtkWidget* window, WebKitWebView* view,
              WebKitUserContentManager* content)
      : app_(app),
        label_(std::move(label)),
        window_(GTK_WIDGET(g_object_ref(window))),
        view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
        content_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content))) {}
  ~ShellWindow() override {
    disconnect();
    g_object_unref(content_);
    g_object_unref(view_);
    g_object_unref(window_);
  }
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  const std::string& label() const override { return label_; }

  ShellStatus set_ignore_cursor_events(bool ignore) override {
    if (auto ok = usable(); !ok) return ok;
    if (ignore) {
      // An empty input shape lets every pointer event through to what lies beneath.
      cairo_region_t* empty = cairo_region_create();
      gtk_widget_input_shape_combine_region(window_, empty);
      cairo_region_destroy(empty);
    } else {
      gtk_widget_input_shape_combine_region(window_, nullptr);
    }
    return {};
  }

  ShellStatus set_decorations(bool decorations) override {
    if (auto ok = usable(); !ok) return ok;
    gtk_window_set_decorated(GTK_WINDOW(window_), decorations);
    return {};
  }

  ShellStatus set_always_on_top(bool on_top) override {
    if (auto ok = usable(); !ok) return ok;
    // Only X11 lets an ordinary client stay above other windows.
    if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(window_))) {
      return unexpected(ShellError{"keeping a window on top needs the X11 backend"});
    }
    gtk_window_set_keep_above(GTK_WINDOW(window_), on_top);
    return {};
  }

  ShellStatus set_title(std::string_view title) override {
    if (auto ok = usable(); !ok) return ok;
    gtk_window_set_title(GTK_WINDOW(window_), std::string(title).c_str());
    return {};
  }

  GtkApp& app() const { return app_; }
  WebKitWebView* view() const { return view_; }

  void connect();
  void closed() {
    alive_ = false;
    disconnect();
  }

 private:
  ShellStatus usable() const {
    if (!alive_) return unexpected(window_gone_error(label_));
    if (std::this_thread::get_id() != main_thread_) return unexpected(off_main_thread_error());
    return {};
  }
  void disconnect() {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(content_, this);
  }

  GtkApp& app_;
  std::string label_;
  GtkWidget* window_;
  WebKitWebView* view_;
  WebKitUserContentManager* content_;
  std::thread::id main_thread_ = std::this_thread::get_id();
  bool alive_ = true;
  int x_ = -1, y_ = -1, width_ = -1, height_ = -1;

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
  static void on_destroy(GtkWidget*, gpointer data);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer data);
};

void ShellWindow::connect() {
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(content_, "script-message-with-reply-received::corvane", G_CALLBACK(on_message),
                   this);
}

gboolean ShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  self->app_.guarded(
      [&] { self->app_.window_event(WindowEvent::Kind::CloseRequested, self->label_); });
  return FALSE;  // nobody ended the process: the window closes
}

void ShellWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  GtkApp& app = self->app_;
  std::string label = self->label_;
  self->closed();
  app.guarded([&] { app.window_event(WindowEvent::Kind::Destroyed, label); });
  app.window_gone(label);  // may free self
}

gboolean ShellWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  self->app_.guarded([&] {
    if (event->width != self->width_ || event->height != self->height_) {
      self->width_ = event->width;
      self->height_ = event->height;
      self->app_.window_event(WindowEvent::Kind::Resized, self->label_);
    }
    if (event->x != self->x_ || event->y != self->y_) {
      self->x_ = event->x;
      self->y_ = event->y;
      self->app_.window_event(WindowEvent::Kind::Moved, self->label_);
    }
  });
  return FALSE;
}

gboolean ShellWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  self->app_.guarded([&] { self->app_.window_event(WindowEvent::Kind::Focused, self->label_); });
  return FALSE;
}

gboolean ShellWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  self->app_.guarded([&] { self->app_.window_event(WindowEvent::Kind::Unfocused, self->label_); });
  return FALSE;
}

// A web view never leaves the application's origin and opens no windows of its
// own; links go to the system's handler through the page-side interface.
gboolean ShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || uri == nullptr ||
      !is_app_address(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

GtkWidget* ShellWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

gboolean ShellWindow::on_message(WebKitUserContentManager*, JSCValue* message,
                                 WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  self->app_.guarded([&] {
    GCharPtr text(jsc_value_to_json(message, 0));
    nlohmann::json parsed =
        text ? nlohmann::json::parse(text.get(), nullptr, false) : nlohmann::json();
    const char* uri = webkit_web_view_get_uri(self->view_);
    CommandAnswer answer = self->app_.call_command(uri != nullptr ? uri : "", parsed);
    nlohmann::json envelope = answer ? nlohmann::json{{"ok", true}, {"value", *answer}}
                                     : nlohmann::json{{"ok", false}, {"error", answer.error()}};
    std::string json = envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    GObjectPtr<JSCValue> value(
        jsc_value_new_from_json(jsc_value_get_context(message), json.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
  });
  return TRUE;
}

// What every window shares: the one web context with our scheme and the data
// folder, and the default icon.
struct GtkApp::Engine {
  GObjectPtr<WebKitWebContext> context;
  GObjectPtr<GdkPixbuf> icon;
};

namespace {

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  bool answered = false;
  app->guarded([&] {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto asset = serve_asset(*app->config().assets, uri != nullptr ? uri : "");
    if (!asset) return;
    size_t length = asset->bytes.size();
    GBytes* bytes = g_bytes_new_take(asset->bytes.release(), length);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    gint64 size = static_cast<gint64>(length);
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_content_type(response.get(),
                                                std::string(asset->mime_type).c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
    answered = true;
  });
  if (!answered) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such asset");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
}

gboolean run_posted(gpointer data) {
  auto* work = static_cast<std::pair<GtkApp*, std::function<void()>>*>(data);
  work->first->guarded(work->second);
  delete work;
  return G_SOURCE_REMOVE;
}

}  // namespace

GtkApp::GtkApp(StateStore state, Config config, std::vector<WindowEventListener> listeners,
               CommandHandler handler)
    : state_(std::move(state)),
      config_(std::move(config)),
      listeners_(std::move(listeners)),
      handler_(std::move(handler)),
      main_thread_(std::this_thread::get_id()),
      engine_(std::make_unique<Engine>()) {
  std::string data_dir = std::string(g_get_user_data_dir()) + "/" + config_.identifier;
  std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + config_.identifier;
  GObjectPtr<WebKitWebsiteDataManager> data(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(),
                   "base-cache-directory", cache_dir.c_str(), nullptr)));
  engine_->context.reset(WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(), nullptr)));
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(engine_->context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, "corvane");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "corvane");
  webkit_web_context_register_uri_scheme(engine_->context.get(), "corvane", on_scheme_request, this,
                                         nullptr);
  if (config_.icon.size() == 32 * 32 * 4) {
    engine_->icon.reset(gdk_pixbuf_new_from_data(config_.icon.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 32, 32, 32 * 4, nullptr, nullptr));
    gtk_window_set_default_icon(engine_->icon.get());
  }
}

GtkApp::~GtkApp() = default;

void GtkApp::guarded(const std::function<void()>& work) noexcept {
  if (failure_) return;
  try {
    work();
  } catch (...) {
    failure_ = as_fatal(std::current_exception());
    if (loop_running_) gtk_main_quit();
  }
}

void GtkApp::post(std::function<void()> work) {
  g_idle_add(run_posted, new std::pair<GtkApp*, std::function<void()>>(this, std::move(work)));
}

void GtkApp::window_event(WindowEvent::Kind kind, const std::string& label) {
  WindowEvent event{kind, label};
  for (auto& listener : listeners_)
    listener(event);
}

void GtkApp::window_gone(const std::string& label) {
  auto it = windows_.find(label);
  if (it != windows_.end()) windows_.erase(it);
}

CommandAnswer GtkApp::call_command(const std::string& page_uri, const nlohmann::json& message) {
  if (!is_app_address(page_uri)) {
    return unexpected(nlohmann::json("only the application's own pages may call the desktop side"));
  }
  if (!message.is_object() || !message.contains("kind")) {
    return unexpected(nlohmann::json("the call is not understood"));
  }
  const nlohmann::json& kind = message["kind"];
  if (kind == "invoke" && message.contains("command") && message["command"].is_string()) {
    static const nlohmann::json no_arguments = nlohmann::json::object();
    auto args = message.find("args");
    const nlohmann::json& arguments = args == message.end() ? no_arguments : *args;
    if (!handler_) return unexpected(nlohmann::json("no command handler is set"));
    return handler_(message["command"].get_ref<const std::string&>(), arguments, *this);
  }
  if (kind == "open" && message.contains("url") && message["url"].is_string()) {
    const std::string& url = message["url"].get_ref<const std::string&>();
    if (!config_.link_pattern || !config_.link_pattern->allows(url)) {
      return unexpected(nlohmann::json("the link does not match the link-opening pattern"));
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      std::string text = error != nullptr ? error->message : "the link cannot be opened";
      g_clear_error(&error);
      return unexpected(nlohmann::json(text));
    }
    return nlohmann::json();
  }
  return unexpected(nlohmann::json("the call is not understood"));
}

ShellStatus GtkApp::create_window(const WindowConfig& config) {
  if (windows_.contains(config.label)) {
    return unexpected(ShellError{"a window labelled " + config.label + " already exists"});
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  gtk_window_set_deletable(GTK_WINDOW(window), config.closable);
  gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
  gtk_window_set_keep_above(GTK_WINDOW(window), config.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), config.skip_taskbar);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), config.focus);
  if (config.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
      gtk_widget_set_visual(window, visual);
    }
    gtk_widget_set_app_paintable(window, TRUE);
  }

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "corvane",
                                                                         nullptr);
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", engine_->context.get(),
                                   "user-content-manager", content.get(), nullptr));
  if (config.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  auto shell_window =
      std::make_shared<ShellWindow>(*this, config.label, window, view, content.get());
  shell_window->connect();
  windows_.emplace(config.label, shell_window);

  if (config.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
  if (config.maximized) gtk_window_maximize(GTK_WINDOW(window));
  webkit_web_view_load_uri(view, (std::string(kAppOrigin) + "/" + config.page).c_str());
  if (config.visible) {
    gtk_widget_show_all(window);
  } else {
    gtk_widget_show(GTK_WIDGET(view));
  }
  return {};
}

std::shared_ptr<Window> GtkApp::get_window(std::string_view label) {
  if (!on_main_thread()) return nullptr;
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

Expected<std::shared_ptr<Window>, ShellError> GtkApp::build_window(const WindowBuilder& builder) {
  if (!on_main_thread()) return unexpected(off_main_thread_error());
  WindowConfig config;
  config.label = builder.label;
  config.page = builder.page;
  config.transparent = builder.transparent;
  config.fullscreen = builder.fullscreen;
  if (auto made = create_window(config); !made) return unexpected(made.error());
  return std::shared_ptr<Window>(windows_.at(builder.label));
}

ShellStatus GtkApp::emit_to(std::string_view label, std::string_view event, std::string payload) {
  if (label.empty()) return unexpected(ShellError{"an event needs a window label"});
  return enqueue({std::string(label), std::string(event), std::move(payload)});
}

ShellStatus GtkApp::emit_all(std::string_view event, std::string payload) {
  return enqueue({"", std::string(event), std::move(payload)});
}

ShellStatus GtkApp::enqueue(Pending pending) {
  // The payload becomes part of a script; only JSON may go there.
  if (!nlohmann::json::accept(pending.payload)) {
    return unexpected(ShellError{"the payload of the event " + pending.event + " is not JSON"});
  }
  bool here = on_main_thread();
  bool schedule = false;
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(pending));
    if (!here && !drain_scheduled_) schedule = drain_scheduled_ = true;
  }
  // On the main thread everything sent before goes first, then this event, so
  // a command's event reaches the page before the command's reply.
  if (here) {
    drain();
  } else if (schedule) {
    post([this] { drain(); });
  }
  return {};
}

void GtkApp::drain() {
  std::vector<Pending> batch;
  {
    std::lock_guard lock(queue_mutex_);
    batch.swap(queue_);
    drain_scheduled_ = false;
  }
  for (const Pending& pending : batch) {
    std::string script = "window.__CORVANE__&&window.__CORVANE__.__emit(" +
                         nlohmann::json(pending.event)
                             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                         "," + pending.payload + ")";
    for (auto& [label, window] : windows_) {
      if (!pending.label.empty() && label != pending.label) continue;
      webkit_web_view_evaluate_javascript(window->view(), script.c_str(),
                                          static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
  }
}

void GtkApp::evaluate(std::string_view label, std::string body,
                      std::function<void(bool ok, std::string result)> done) {
  auto it = windows_.find(label);
  if (it == windows_.end()) {
    done(false, "no window labelled " + std::string(label));
    return;
  }
  struct Call {
    GtkApp* app;
    std::function<void(bool, std::string)> done;
  };
  auto* call = new Call{this, std::move(done)};
  webkit_web_view_call_async_javascript_function(
      it->second->view(), body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error));
        bool ok = value != nullptr;
        std::string text;
        if (ok) {
          GCharPtr json(jsc_value_to_json(value.get(), 0));
          text = json ? json.get() : "null";
        } else {
          text = error != nullptr ? error->message : "evaluation failed";
          g_clear_error(&error);
        }
        call->app->guarded([&] { call->done(ok, std::move(text)); });
      },
      call);
}

void GtkApp::spawn(std::function<void()> task) {
  try {
    std::thread([task = std::move(task)] {
      try {
        task();
      } catch (...) {
        // The panic line is written; only this task ends.
        (void)as_fatal(std::current_exception());
      }
    }).detach();
  } catch (const std::system_error& e) {
    fatal(std::string("failed to start a task: ") + e.what());
  }
}

void GtkApp::start_loop() {
  loop_running_ = true;
  gtk_main();
  loop_running_ = false;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::on_window_event(WindowEventListener listener) {
  listeners_.push_back(std::move(listener));
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

ShellError Builder::run(Config config) && {
  if (syscall(SYS_gettid) != getpid()) fatal("the event loop must be created on the main thread");
  // Ask for X11 first: only there can the overlay stay above other windows.
  gdk_set_allowed_backends("x11,*");
  if (!gtk_init_check(nullptr, nullptr)) return ShellError{"GTK cannot open a display"};
  // WebKitGTK's DMA-BUF renderer shows blank windows with NVIDIA's driver on X11.
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default()) && access("/sys/module/nvidia", F_OK) == 0) {
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  }

  // The shell lives for the rest of the process: worker threads hold handles to it.
  static GtkApp* app = nullptr;
  app =
      new GtkApp(std::move(state_), std::move(config), std::move(listeners_), std::move(handler_));
  for (const WindowConfig& window : app->config().windows) {
    if (auto made = app->create_window(window); !made) return made.error();
  }
  if (setup_) {
    ShellStatus status;
    try {
      status = setup_(*app);
    } catch (...) {
      std::rethrow_exception(as_fatal(std::current_exception()));
    }
    if (!status) return status.error();
  }
  if (app->failure()) std::rethrow_exception(app->failure());

  // The update check starts here, right after the setup hook.
  if (app->config().start_updater) app->config().start_updater(*app, app->config());

  app->start_loop();
  if (app->failure()) std::rethrow_exception(app->failure());
  return ShellError{"the event loop ended"};
}

}  // namespace corvane::shell
