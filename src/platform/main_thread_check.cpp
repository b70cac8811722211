#include "main_thread_check.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace corvane::platform {

// The first thread's id is the process id.
bool is_first_thread() {
  return syscall(SYS_gettid) == getpid();
}

}  // namespace corvane::platform
