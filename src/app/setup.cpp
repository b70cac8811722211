#include "setup.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "commands.h"
#include "database.h"
#include "panic.h"
#include "state.h"
#include "telemetry.h"

namespace corvane {

ShellStatus app_setup(AppHandle& app) {
  // The shell's handle lives as long as the process; the task keeps a pointer.
  AppHandle& handle = app;

  init_database();

  AppState* state = handle.state().try_get<AppState>();
  if (state == nullptr) fatal("state() called before manage() for AppState");

  auto connection = open_connection();
  if (!connection) {
    fatal("Database initialize should succeed: " + connection.error().describe());
  }
  {
    auto db = state->db.lock();
    if (!db) fatal("The database lock is poisoned");
    **db = std::move(connection).value();
  }

  std::vector<Record> loaded = get_records(handle);
  {
    auto records = state->records->lock();
    if (!records) fatal("The record list is poisoned");
    **records = std::move(loaded);
  }

  TelemetryState telemetry;
  telemetry.app = &handle;
  telemetry.records = state->records;
  handle.spawn(
      [telemetry = std::move(telemetry)]() mutable { telemetry_loop(std::move(telemetry)); });

  WindowBuilder builder;
  builder.label = "overlay";
  builder.page = "overlay.html";
  builder.transparent = true;
  builder.fullscreen = true;
  auto overlay = handle.build_window(builder);
  if (!overlay) return unexpected(std::move(overlay).error());

  // The setters' errors are dropped: the window keeps what did take effect.
  Window& window = *overlay.value();
  (void)window.set_ignore_cursor_events(true);
  (void)window.set_decorations(false);
  (void)window.set_always_on_top(true);
  (void)window.set_title("Overlay - Tarnel Corvane");
  return {};
}

void exit_on_close(const WindowEvent& event) {
  if (event.kind != WindowEvent::Kind::CloseRequested) return;
  std::fflush(stdout);
  // At once: no destructor and no exit handler runs, the telemetry task ends with the process.
  std::_Exit(0);
}

void install_panic_hook() {
  std::set_terminate([] {
    if (std::exception_ptr error = std::current_exception()) {
      try {
        std::rethrow_exception(error);
      } catch (const FatalError&) {
        // Its line is written already.
      } catch (const std::exception& e) {
        panic_hook({e.what(), std::source_location::current()});
      } catch (...) {
        panic_hook({"an unknown exception", std::source_location::current()});
      }
    }
    std::abort();
  });
}

}  // namespace corvane
