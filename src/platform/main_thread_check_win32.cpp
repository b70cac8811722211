#include "main_thread_check.h"

namespace corvane::platform {

// No window shell is built for Windows; nothing there asks.
bool is_first_thread() {
  return true;
}

}  // namespace corvane::platform
