/*
 * Lowers UTF-8 text one code point at a time from generated tables: a sorted mapping table gives
 * up to three replacement code points, and sorted range lists of cased and case-ignorable
 * characters decide when a capital sigma becomes final. Invalid UTF-8 gives nothing.
 */
#include "lowercase_table.h"

#include <algorithm>
#include <span>

#include "platform/lowercase_data.h"
#include "utf8.h"

namespace corvane::platform {

namespace {

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kFinalSigma = 0x03C2;

// Ranges must be sorted by first; upper_bound finds the first range starting after c, and only the
// range just before it is tested.
bool in_ranges(std::span<const CodePointRange> ranges, char32_t c) {
  auto after =
      std::upper_bound(ranges.begin(), ranges.end(), c,
                       [](char32_t value, const CodePointRange& r) { return value < r.first; });
  return after != ranges.begin() && c <= std::prev(after)->last;
}

// Whether a cased letter comes next in the direction `step` from `at`, past any case-ignorable
// characters (the final-sigma condition of the default case algorithms).
bool cased_letter_beside(const std::u32string& text, size_t at, int step) {
  for (auto i = static_cast<std::ptrdiff_t>(at) + step;
       i >= 0 && i < static_cast<std::ptrdiff_t>(text.size()); i += step) {
    const char32_t c = text[static_cast<size_t>(i)];
    if (in_ranges(lowercase_data::kCaseIgnorable, c)) continue;
    return in_ranges(lowercase_data::kCased, c);
  }
  return false;
}

}  // namespace

std::optional<std::string> lower_case_by_table(std::string_view text) {
  std::optional<std::u32string> in = utf8_to_code_points(text);
  if (!in) return std::nullopt;
  std::u32string out;
  out.reserve(in->size());
  for (size_t i = 0; i < in->size(); ++i) {
    const char32_t c = (*in)[i];
    // Sigma goes final only with a cased letter before it and none after, so "ΟΔΟΣ" ends in ς,
    // while a lone "Σ" falls through to the table.
    if (c == kCapitalSigma && cased_letter_beside(*in, i, -1) && !cased_letter_beside(*in, i, 1)) {
      out += kFinalSigma;
      continue;
    }
    const auto& mappings = lowercase_data::kMappings;
    // kMappings must be sorted by from for this lower_bound to find c.
    const auto* found =
        std::lower_bound(std::begin(mappings), std::end(mappings), c,
                         [](const LowerMapping& m, char32_t value) { return m.from < value; });
    if (found == std::end(mappings) || found->from != c) {
      out += c;
      continue;
    }
    for (char32_t l : found->to) {
      if (l != 0) out += l;
    }
  }
  return code_points_to_utf8(out);
}

}  // namespace corvane::platform
