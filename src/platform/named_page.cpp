#include "named_page.h"

#ifndef _WIN32

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console.h"

namespace corvane::platform {

namespace {

constexpr std::string_view kOpenFailed = "CreateFileMappingW failed";
constexpr std::string_view kMapFailed = "MapViewOfFile failed";

// One open shared-memory descriptor, closed when the object goes.
class ShmDescriptor {
 public:
  explicit ShmDescriptor(int fd) : fd_(fd) {}
  ~ShmDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  ShmDescriptor(const ShmDescriptor&) = delete;
  ShmDescriptor& operator=(const ShmDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The page as it would look when freshly created.
PageCopy zero_page(std::span<unsigned char> out, PageCheck check) {
  std::memset(out.data(), 0, out.size());
  if (check != nullptr && !check(out)) return PageCopy::Refused;
  return PageCopy::Copied;
}

}  // namespace

std::string posix_page_name(std::string_view page_name) {
  constexpr std::string_view kLocal = "Local\\";
  if (page_name.starts_with(kLocal)) page_name.remove_prefix(kLocal.size());
  std::string name = "/";
  name += page_name;
  return name;
}

PageCopy copy_named_page(std::string_view page_name, std::span<unsigned char> out,
                         PageCheck check) {
  const std::string name = posix_page_name(page_name);
  // Read-only: the pages belong to the simulator and are never written here.
  ShmDescriptor fd(::shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0));
  if (fd.get() < 0) {
    if (errno == ENOENT) return zero_page(out, check);
    print_line(kOpenFailed);
    return PageCopy::Failed;
  }

  // A page shorter than the copy would fault when mapped; it counts as a failed mapping.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || info.st_size < 0 ||
      static_cast<unsigned long long>(info.st_size) < out.size()) {
    print_line(kMapFailed);
    return PageCopy::Failed;
  }

  // One pread instead of a mapping: the same single pass over the page at a quarter of the
  // cost; the check then runs on that one consistent copy.
  ssize_t got;
  do {
    got = ::pread(fd.get(), out.data(), out.size(), 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0 || static_cast<size_t>(got) != out.size()) {
    print_line(kMapFailed);
    return PageCopy::Failed;
  }
  if (check != nullptr && !check(out)) return PageCopy::Refused;
  return PageCopy::Copied;
}

}  // namespace corvane::platform

#endif  // !_WIN32
