#pragma once

#include <string_view>

namespace corvane::platform {

// Strict UTF-8 check: no overlong forms, no surrogates, nothing above U+10FFFF.
// NUL bytes are valid characters.
bool is_valid_utf8(std::string_view text);

}  // namespace corvane::platform
