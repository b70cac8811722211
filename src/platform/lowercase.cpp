#include "lowercase.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <cstdint>

#include "utf8.h"

namespace corvane::platform {

std::optional<std::string> lower_case(std::string_view text) {
  std::optional<std::u16string> wide = utf8_to_utf16(text);
  if (!wide || wide->size() > INT32_MAX / 3) return std::nullopt;
  const auto wide_len = static_cast<int32_t>(wide->size());

  // The root locale gives the default mapping; a character lowers to at most three units.
  std::u16string lower(wide->size() * 3, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t lower_len = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()),
                                         wide->data(), wide_len, "", &status);
  if (U_FAILURE(status)) return std::nullopt;
  lower.resize(static_cast<size_t>(lower_len));
  return utf16_to_utf8(lower);
}

}  // namespace corvane::platform
