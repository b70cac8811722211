#pragma once

namespace corvane::platform {

// Whether the calling thread is the process's first thread, the one GTK's
// event loop must run on.
bool is_first_thread();

}  // namespace corvane::platform
