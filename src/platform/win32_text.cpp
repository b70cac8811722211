/*
 * Converts Windows wide text to UTF-8 in two calls: the first only measures the result, and the
 * second fills a string of exactly that size.
 */
#ifdef _WIN32

#include "win32_text.h"

#include <windows.h>

namespace corvane::platform {

std::optional<std::string> wide_to_utf8(std::wstring_view text) {
  // Answered here because measuring empty input returns 0, which counts as failure below.
  if (text.empty()) return std::string();
  const int length = static_cast<int>(text.size());
  // WC_ERR_INVALID_CHARS refuses unpaired surrogates instead of writing U+FFFD.
  int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0,
                                 nullptr, nullptr);
  if (size <= 0) return std::nullopt;
  std::string out(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, out.data(), size,
                          nullptr, nullptr) != size) {
    return std::nullopt;
  }
  return out;
}

}  // namespace corvane::platform

#endif  // _WIN32
