// What the program registers with the shell, and the shell's start.
#include "gtk_shell.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <utility>

#include "gtk_app.h"
#include "main_thread.h"
#include "panic.h"
#include "platform/gpu_driver.h"
#include "platform/main_thread_check.h"

namespace corvane::shell {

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
  if (!platform::is_first_thread()) fatal("the event loop must be created on the main thread");
  // Ask for X11 first: only there can the overlay stay above other windows.
  gdk_set_allowed_backends("x11,*");
  if (!gtk_init_check(nullptr, nullptr)) return ShellError{"GTK cannot open a display"};
  // WebKitGTK's DMA-BUF renderer shows blank windows with NVIDIA's driver on X11.
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default()) && platform::nvidia_driver_loaded()) {
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  }

  // The shell lives for the rest of the process: worker threads hold handles to it.
  static GtkApp* app = nullptr;
  app =
      new GtkApp(std::move(state_), std::move(config), std::move(listeners_), std::move(handler_));
  for (const WindowConfig& window : app->config_.windows) {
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
  MainThread& main = main_thread();
  if (main.failure()) std::rethrow_exception(main.failure());

  // The update check starts here, right after the setup hook.
  if (app->config_.start_updater) app->config_.start_updater(*app, app->config_);

  main.run_loop();
  if (main.failure()) std::rethrow_exception(main.failure());
  return ShellError{"the event loop ended"};
}

}  // namespace corvane::shell
