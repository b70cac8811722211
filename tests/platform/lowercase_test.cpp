#include "platform/lowercase.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane::platform {
namespace {

struct LowerCase {
  const char* name;
  std::string text;
  std::optional<std::string> lower;
};

class FullLowerCaseMapping : public testing::TestWithParam<LowerCase> {};

TEST_P(FullLowerCaseMapping, Table) {
  EXPECT_EQ(lower_case(GetParam().text), GetParam().lower);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FullLowerCaseMapping,
    testing::Values(
        LowerCase{"ascii", "Bmw_M4_GT3", "bmw_m4_gt3"}, LowerCase{"empty", "", ""},
        LowerCase{"latin",
                  "\xC3\x9C"
                  "BER",
                  "\xC3\xBC"
                  "ber"},
        // Capital sigma: final at the end of a word, also before case-ignorable punctuation;
        // ordinary inside a word and where no cased letter precedes it.
        LowerCase{"final_sigma", "\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
        LowerCase{"final_sigma_each_word", "\u0391\u03A3 \u0391\u03A3",
                  "\u03B1\u03C2 \u03B1\u03C2"},
        LowerCase{"final_sigma_before_full_stop", "\u0391\u03A3.", "\u03B1\u03C2."},
        LowerCase{"sigma_inside", "\u0391\u03A3\u0391", "\u03B1\u03C3\u03B1"},
        LowerCase{"sigma_alone", "\u03A3", "\u03C3"},
        LowerCase{"sigma_after_apostrophe_only", "'\u03A3", "'\u03C3"},
        LowerCase{"sigma_then_ignorable_then_letter", "\u0391\u03A3'\u0391", "\u03B1\u03C3'\u03B1"},
        LowerCase{"sigma_after_letter_and_ignorable", "\u0391'\u03A3", "\u03B1'\u03C2"},
        // One character to two, and letters that lower to ASCII or to sharp s.
        LowerCase{"dotted_capital_i", "\u0130stanbul", "i\u0307stanbul"},
        LowerCase{"kelvin_sign", "\u212A", "k"}, LowerCase{"capital_sharp_s", "\u1E9E", "\u00DF"},
        LowerCase{"title_case_digraph", "\u01C5", "\u01C6"},
        LowerCase{"outside_the_first_plane", "\U00010400", "\U00010428"},
        LowerCase{"unchanged", "\u00DF\u6F22", "\u00DF\u6F22"},
        LowerCase{"not_utf8", "bad\xff", std::nullopt},
        LowerCase{"surrogate_in_utf8", "\xED\xA0\x80", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::platform
