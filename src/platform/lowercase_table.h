#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// The full default lower-case mapping from a table generated from ICU's data when the program is
// built, for systems without a library that has it. Gives what lower_case gives with ICU.
std::optional<std::string> lower_case_by_table(std::string_view text);

// The table's record types, shared with the generated data.
struct LowerMapping {
  char32_t from;
  char32_t to[3];  // unused places are 0
};

struct CodePointRange {
  char32_t first, last;
};

}  // namespace corvane::platform
