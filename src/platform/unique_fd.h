#pragma once

#ifndef _WIN32

#include <unistd.h>

#include <cstddef>
#include <memory>

namespace corvane::platform {

// Closes a POSIX file descriptor. Its `pointer` is the descriptor itself, so
// std::unique_ptr owns descriptors as it owns every other handle here; -1
// holds nothing.
struct CloseFd {
  class pointer {
   public:
    pointer() noexcept = default;
    pointer(std::nullptr_t) noexcept {}
    pointer(int fd) noexcept : fd_(fd) {}
    operator int() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    friend bool operator==(pointer a, pointer b) noexcept { return a.fd_ == b.fd_; }
    friend bool operator==(pointer a, std::nullptr_t) noexcept { return a.fd_ < 0; }

   private:
    int fd_ = -1;
  };
  void operator()(pointer fd) const noexcept {
    if (fd) ::close(fd);
  }
};

using UniqueFd = std::unique_ptr<int, CloseFd>;

}  // namespace corvane::platform

#endif  // !_WIN32
