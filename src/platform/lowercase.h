#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// The full default lower-case mapping of Unicode (no language rules): one character may become
// several (U+0130 becomes "i" and U+0307) and a capital sigma at the end of a word becomes the
// final small sigma. Nothing when `text` is not valid UTF-8.
std::optional<std::string> lower_case(std::string_view text);

}  // namespace corvane::platform
