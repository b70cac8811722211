#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// The one converter between the encodings the program meets: UTF-8 inside, UTF-16 at the
// Windows and ICU boundaries, code points for the lower-case table. Every function refuses
// invalid input (overlong forms, surrogates in UTF-8, unpaired surrogates in UTF-16, values above
// U+10FFFF) with nothing instead of substituting U+FFFD. NUL is a valid character.

bool is_valid_utf8(std::string_view text);

std::optional<std::u32string> utf8_to_code_points(std::string_view text);
std::optional<std::string> code_points_to_utf8(std::u32string_view code_points);

std::optional<std::u16string> utf8_to_utf16(std::string_view text);
std::optional<std::string> utf16_to_utf8(std::u16string_view text);

}  // namespace corvane::platform
