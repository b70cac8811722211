// The table that the Windows build lowers with, against ICU, which the Linux build lowers with.
#include <unicode/uchar.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/lowercase.h"
#include "platform/lowercase_table.h"
#include "platform/utf8.h"

namespace corvane::platform {
namespace {

std::string utf8(std::u32string_view code_points) {
  return code_points_to_utf8(code_points).value();
}

// Every character that can appear in a text: no surrogates, nothing unassigned or private.
std::vector<char32_t> assigned_characters() {
  std::vector<char32_t> out;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const auto type = u_charType(static_cast<UChar32>(c));
    if (type == U_UNASSIGNED || type == U_SURROGATE || type == U_PRIVATE_USE_CHAR) continue;
    out.push_back(c);
  }
  return out;
}

TEST(LowerCaseTable, EveryCharacterLowersAsWithIcu) {
  int mismatches = 0;
  for (char32_t c = 0; c <= 0x10FFFF && mismatches < 10; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string text = utf8(std::u32string(1, c));
    const auto by_table = lower_case_by_table(text);
    const auto by_icu = lower_case(text);
    if (by_table != by_icu) {
      ++mismatches;
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
    }
  }
}

TEST(LowerCaseTable, EveryCharacterAroundACapitalSigmaLowersAsWithIcu) {
  // Before and after the sigma, alone and between it and a cased letter: the character decides
  // whether the sigma is final, as cased, as case-ignorable or as neither.
  int mismatches = 0;
  for (char32_t c : assigned_characters()) {
    for (const std::u32string& text :
         {std::u32string{c, U'\u03A3'}, std::u32string{U'A', c, U'\u03A3'},
          std::u32string{U'A', U'\u03A3', c}, std::u32string{U'A', U'\u03A3', c, U'A'}}) {
      const std::string in = utf8(text);
      if (lower_case_by_table(in) != lower_case(in) && ++mismatches <= 10) {
        ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << " in " << in;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(LowerCaseTable, RefusesWhatIsNotUtf8) {
  EXPECT_EQ(lower_case_by_table("\xC0\xAF"), std::nullopt);
  EXPECT_EQ(lower_case_by_table("A\xF4\x90\x80\x80"), std::nullopt);
}

}  // namespace
}  // namespace corvane::platform
