#include "lowercase.h"
#include "lowercase_table.h"

namespace corvane::platform {

// Windows' own lower-casing (LCMapStringEx) maps one UTF-16 unit to one without context, and its
// system ICU is missing from older releases and from Wine, so the table built from ICU serves.
std::optional<std::string> lower_case(std::string_view text) {
  return lower_case_by_table(text);
}

}  // namespace corvane::platform
