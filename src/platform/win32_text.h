#pragma once

#ifdef _WIN32

#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// UTF-16 text of Windows as UTF-8; nothing when it holds an unpaired surrogate.
std::optional<std::string> wide_to_utf8(std::wstring_view text);

}  // namespace corvane::platform

#endif  // _WIN32
