#include "named_page.h"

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

PageObject open_page_object(const std::string& posix_name, int flags, unsigned mode) {
  PageObject page;
  page.fd.reset(::shm_open(posix_name.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode));
  if (!page.fd) {
    page.error = errno;
    page.result = page.error == ENOENT ? PageOpening::Missing : PageOpening::Failed;
    return page;
  }
  struct stat info {};
  if (::fstat(page.fd.get(), &info) != 0) {
    page.error = errno;
    page.fd.reset();
    return page;
  }
  if (!S_ISREG(info.st_mode)) {
    page.fd.reset();
    page.result = PageOpening::NotRegular;
    return page;
  }
  // O_NONBLOCK stays set: it changes nothing for a regular file.
  page.size = info.st_size > 0 ? static_cast<unsigned long long>(info.st_size) : 0;
  page.result = PageOpening::Opened;
  return page;
}

PageCopy copy_named_page(std::string_view page_name, std::span<unsigned char> out,
                         PageCheck check) {
  // Read-only: the pages belong to the simulator and are never written here.
  PageObject page = open_page_object(posix_page_name(page_name), O_RDONLY);
  if (page.result == PageOpening::Missing) return zero_page(out, check);
  if (page.result != PageOpening::Opened) {
    print_line(kOpenFailed);
    return PageCopy::Failed;
  }

  // A page shorter than the copy would fault when mapped; it counts as a failed mapping.
  if (page.size < out.size()) {
    print_line(kMapFailed);
    return PageCopy::Failed;
  }

  // One pread instead of a mapping: the same single pass over the page at a quarter of the
  // cost; the check then runs on that one consistent copy.
  ssize_t got;
  do {
    got = ::pread(page.fd.get(), out.data(), out.size(), 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0 || static_cast<size_t>(got) != out.size()) {
    print_line(kMapFailed);
    return PageCopy::Failed;
  }
  if (check != nullptr && !check(out)) return PageCopy::Refused;
  return PageCopy::Copied;
}

}  // namespace corvane::platform
