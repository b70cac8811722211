#pragma once

#include <string_view>

namespace corvane::platform {

// Writes `text` and a newline to standard output as one piece and flushes, so
// the line shows at once when the output goes to a pipe or a file. A missing
// standard output drops the line.
void print_line(std::string_view text);

}  // namespace corvane::platform
