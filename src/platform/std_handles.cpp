#include "std_handles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "unique_fd.h"

namespace corvane::platform {

void reserve_std_handles() noexcept {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one, as the lower ones are open by now; dup2 covers the
    // case where it is not. Without /dev/null the handle stays closed and writes are dropped.
    UniqueFd null(::open("/dev/null", O_RDWR));
    if (!null) return;
    if (static_cast<int>(null.get()) == fd) {
      null.release();
    } else if (::dup2(null.get(), fd) != fd) {
      return;
    }
  }
}

}  // namespace corvane::platform
