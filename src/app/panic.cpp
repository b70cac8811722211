#include "panic.h"

#include <cstdio>
#include <mutex>

namespace corvane {

namespace {

std::mutex& stderr_lock() {
  static std::mutex lock;
  return lock;
}

// The path as the build recorded it: relative to the source tree, with the
// platform's backslashes, each doubled inside the quoted string.
std::string quoted_source_path(std::string_view file) {
  std::string_view root = CORVANE_SOURCE_DIR "/";
  if (file.starts_with(root)) {
    file.remove_prefix(root.size());
  }
  std::string out = "\"";
  for (char c : file) {
    if (c == '/' || c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string render_panic_info(const PanicInfo& info) {
  return "PanicInfo { payload: Any { .. }, message: Some(" + info.message +
         "), location: Location { file: " + quoted_source_path(info.location.file_name()) +
         ", line: " + std::to_string(info.location.line()) +
         ", col: " + std::to_string(info.location.column()) + " }, can_unwind: true }";
}

void panic_hook(const PanicInfo& info) {
  std::string line = "Panic: " + render_panic_info(info) + "\n";
  std::lock_guard guard(stderr_lock());
  // A missing standard error drops the line; nothing else to do about it.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void fatal(std::string message, std::source_location location) {
  PanicInfo info{std::move(message), location};
  panic_hook(info);
  throw FatalError(std::move(info));
}

}  // namespace corvane
