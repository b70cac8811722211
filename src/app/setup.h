#pragma once

#include "shell_api.h"

namespace corvane {

// The setup hook: prepares the record file, stores the working connection and
// the first record list, starts the telemetry task and builds the overlay
// window. Fails only with the shell's error for the overlay's build.
ShellStatus app_setup(AppHandle& app);

// The only window-event listener: a close request of any window ends the
// process at once with exit code 0.
void exit_on_close(const WindowEvent& event);

// Makes an exception that nobody catches end the process with a "Panic: "
// line, like every fatal error.
void install_panic_hook();

}  // namespace corvane
