/*
 * Builds the window shell with the shared AppState, setup, close handling and command dispatch,
 * then runs it; if run returns, its error becomes a fatal error and the process exits with code
 * 101.
 */
#include <memory>

#include "dispatch.h"
#include "gtk_shell.h"
#include "panic.h"
#include "platform/std_handles.h"
#include "setup.h"
#include "state.h"

int main() {
  corvane::platform::reserve_std_handles();
  corvane::install_panic_hook();
  try {
    corvane::shell::Builder builder;
    builder.manage(std::make_shared<corvane::AppState>());
    builder.setup(corvane::app_setup);
    builder.on_window_event(corvane::exit_on_close);
    builder.invoke_handler(corvane::dispatch_command);
    corvane::shell::Config config = corvane::shell::generated_config();
    corvane::ShellError error = std::move(builder).run(std::move(config));
    corvane::fatal("error while running the Corvane window shell: " + error.message);
  } catch (const corvane::FatalError&) {
    return 101;
  }
}
