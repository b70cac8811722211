#pragma once

#include <span>
#include <string>
#include <string_view>

#include "unique_fd.h"

namespace corvane::platform {

// What became of one attempt to copy a named page.
enum class PageCopy {
  Copied,   // the page's leading bytes are in the caller's buffer
  Refused,  // the check turned the live page down; nothing written to standard output
  Failed,   // opening or mapping failed; its line is already on standard output
};

// Looks at the page as it is live, just before the copy is taken; false refuses the copy.
using PageCheck = bool (*)(std::span<const unsigned char> view);

// The POSIX shared-memory name under which a page of the given Windows name is published:
// "Local\acpmf_static" becomes "/acpmf_static".
std::string posix_page_name(std::string_view page_name);

// Opens the page `page_name` (a Windows name such as "Local\acpmf_static"), runs `check`
// (when given) on the live page and copies its first out.size() bytes into `out`. A page that
// does not exist reads as a fresh all-zero page, as on Windows, where the same call creates one.
// Failures write "CreateFileMappingW failed" (opening) or "MapViewOfFile failed" (mapping,
// including a page shorter than out.size()) and a newline to standard output. Nothing that the
// call opened outlives it, on any path. `out` holds meaningful bytes only after Copied.
PageCopy copy_named_page(std::string_view page_name, std::span<unsigned char> out,
                         PageCheck check = nullptr);

#ifndef _WIN32

// What became of opening a page's POSIX shared-memory object.
enum class PageOpening {
  Opened,      // `fd` is open on a regular file of `size` bytes
  Missing,     // no object of that name
  NotRegular,  // a FIFO, a folder, a device or the like under the name
  Failed,      // the opening or its fstat failed with `error`
};

struct PageObject {
  PageOpening result = PageOpening::Failed;
  UniqueFd fd;
  unsigned long long size = 0;
  int error = 0;
};

// Opens the shared-memory object `posix_name` (as posix_page_name gives it) with the open flags
// `flags`, and `mode` when the flags create it. Never waits: the object is opened with O_NONBLOCK,
// since opening a FIFO that any local user can put under the name would otherwise block until a
// writer comes, and anything but a regular file is refused and closed.
PageObject open_page_object(const std::string& posix_name, int flags, unsigned mode = 0);

#endif  // !_WIN32

}  // namespace corvane::platform
