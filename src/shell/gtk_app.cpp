/*
 * Runs the shell for the program's code. It makes one WebKit context for every window, with data
 * and cache folders named after the identifier, a memory budget and the application scheme. It
 * keeps the windows by label and passes page calls to route_call. Events go into an EventQueue
 * that hands them back to `deliver` on the main thread. There each window with a matching label
 * gets them. Window lookup and creation are refused off the main thread. Spawned tasks run on
 * detached threads.
 */
#include "gtk_app.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

#include "main_thread.h"
#include "panic.h"
#include "scheme_handler.h"

namespace corvane::shell {

namespace {

constexpr unsigned kWebProcessMemoryLimitMiB = 128;
constexpr double kMemoryPollSeconds = 10.0;

}  // namespace

GtkApp::GtkApp(StateStore state, Config config, std::vector<WindowEventListener> listeners,
               CommandHandler handler)
    : state_(std::move(state)),
      config_(std::move(config)),
      listeners_(std::move(listeners)),
      handler_(std::move(handler)),
      main_thread_(std::this_thread::get_id()),
      events_(main_thread(),
              [this](const std::string& label, const std::string& event,
                     const std::string& payload) { deliver(label, event, payload); }) {
  // Both folders sit under the user's XDG data and cache folders, so two programs with the same
  // identifier share storage.
  std::string data_dir = std::string(g_get_user_data_dir()) + "/" + config_.identifier;
  std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + config_.identifier;
  GObjectPtr<WebKitWebsiteDataManager> data(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(),
                   "base-cache-directory", cache_dir.c_str(), nullptr)));
  // WebKit's default budget is a share of the machine's memory, up to 3 GB, so
  // its web process never gives back what our two small pages no longer use;
  // beside a simulator that needs the memory, it should. Past half of this
  // limit it lets go of caches and collects at every poll; it never kills.
  using PressurePtr = CPtr<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free>;
  PressurePtr pressure(webkit_memory_pressure_settings_new());
  webkit_memory_pressure_settings_set_memory_limit(pressure.get(), kWebProcessMemoryLimitMiB);
  webkit_memory_pressure_settings_set_poll_interval(pressure.get(), kMemoryPollSeconds);
  context_.reset(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                      "memory-pressure-settings", pressure.get(), nullptr)));
  register_app_scheme(context_.get(), config_.assets);
  // Only an icon of exactly 32 * 32 * 4 = 4,096 bytes is used; any other size leaves GTK's default
  // icon unset. The pixbuf points into config_'s bytes without copying them, and config_ is
  // destroyed after icon_.
  if (config_.icon.size() == 32 * 32 * 4) {
    icon_.reset(gdk_pixbuf_new_from_data(config_.icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32,
                                         32 * 4, nullptr, nullptr));
    gtk_window_set_default_icon(icon_.get());
  }
}

GtkApp::~GtkApp() = default;

void GtkApp::window_event(WindowEvent::Kind kind, const std::string& label) {
  WindowEvent event{kind, label};
  for (auto& listener : listeners_)
    listener(event);
}

void GtkApp::window_gone(const std::string& label) {
  // An unknown label is ignored; erasing drops the map's share of the window.
  auto it = windows_.find(label);
  if (it != windows_.end()) windows_.erase(it);
}

CommandAnswer GtkApp::call_command(const std::string& page_uri, const nlohmann::json& message) {
  return route_call(page_uri, message, handler_, config_.link_pattern.get(), *this);
}

// The windows share one web process: one line for all of them.
void GtkApp::page_given_up(const std::string&) {
  // Only the first report is printed, whichever window makes it.
  if (said_given_up_) return;
  said_given_up_ = true;
  std::fprintf(stderr,
               "The web engine's process ended %d times within %lld s: the pages are not loaded "
               "again\n",
               kWebProcessEndsAtMost, static_cast<long long>(kWebProcessEndsWithin.count()));
  std::fflush(stderr);
}

ShellStatus GtkApp::create_window(const WindowConfig& config) {
  // Labels are the map's keys, so a second window with the same label is refused and nothing is
  // created.
  if (windows_.contains(config.label)) {
    return unexpected(ShellError{"a window labelled " + config.label + " already exists"});
  }
  // A new view is related to the first window in label order, so it shares that window's web
  // process; the first window has no relative.
  WebKitWebView* related = windows_.empty() ? nullptr : windows_.begin()->second->view();
  auto window = ShellWindow::create(*this, config, context_.get(), related);
  windows_.emplace(config.label, window);
  window->open(config);
  return {};
}

std::shared_ptr<Window> GtkApp::get_window(std::string_view label) {
  // Off the main thread this answers null, just as for an unknown label.
  if (!on_main_thread()) return nullptr;
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

Expected<std::shared_ptr<Window>, ShellError> GtkApp::build_window(const WindowBuilder& builder) {
  if (!on_main_thread()) return unexpected(off_main_thread_error());
  // The builder sets only these four fields; size, decorations and the other fields keep
  // WindowConfig's defaults, such as 800 by 600.
  WindowConfig config;
  config.label = builder.label;
  config.page = builder.page;
  config.transparent = builder.transparent;
  config.fullscreen = builder.fullscreen;
  if (auto made = create_window(config); !made) return unexpected(made.error());
  // create_window has just inserted this label, so `at` finds it.
  return std::shared_ptr<Window>(windows_.at(builder.label));
}

ShellStatus GtkApp::emit_to(std::string_view label, std::string_view event, std::string payload) {
  // In the queue an empty label means every window, so emit_to refuses it and leaves that meaning
  // to emit_all.
  if (label.empty()) return unexpected(ShellError{"an event needs a window label"});
  return events_.send(std::string(label), std::string(event), std::move(payload));
}

ShellStatus GtkApp::emit_all(std::string_view event, std::string payload) {
  return events_.send("", std::string(event), std::move(payload));
}

void GtkApp::deliver(const std::string& label, const std::string& event,
                     const std::string& payload) {
  // Windows are visited in label order; with an empty label every window gets the event.
  for (auto& [name, window] : windows_) {
    if (!label.empty() && name != label) continue;
    window->deliver(event, payload);
  }
}

void GtkApp::spawn(std::function<void()> task) {
  try {
    // Detached, so nothing joins the thread, and a task that throws ends only its own thread.
    std::thread([task = std::move(task)] {
      try {
        task();
      } catch (...) {
        // The panic line is written; only this task ends.
        (void)as_fatal(std::current_exception());
      }
    }).detach();
  } catch (const std::system_error& e) {
    // A thread that cannot be started is fatal, not an error returned to the caller.
    fatal(std::string("failed to start a task: ") + e.what());
  }
}

}  // namespace corvane::shell
