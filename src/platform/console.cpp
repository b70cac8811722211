/*
 * One static mutex serializes the writes, so lines from different threads never interleave.
 */
#include "console.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace corvane::platform {

void print_line(std::string_view text) {
  static std::mutex lock;
  std::string line(text);
  line += '\n';
  std::lock_guard guard(lock);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace corvane::platform
