/*
 * Tests SemVer::parse and the ordering of parsed versions. A parameterised table gives pairs of
 * versions and the expected sign of comparing them, and each pair is also compared in reverse, so
 * the ordering must be antisymmetric. Other tests check the parsed fields and a list of texts that
 * parse must reject.
 */
#include "semver.h"

#include <gtest/gtest.h>

namespace corvane::updater {
namespace {

struct OrderCase {
  const char* offered;
  // Always -1, 0 or 1, compared with the sign derived from the ordering result.
  int expected;  // sign of offered <=> 0.9.9-style reference
  const char* reference;
};

// Gives a failing parameter a readable name made of its two versions in gtest output.
void PrintTo(const OrderCase& c, std::ostream* os) {
  *os << c.offered << " vs " << c.reference;
}

class SemVerOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SemVerOrder, ComparesByPrecedence) {
  const auto& c = GetParam();
  auto a = SemVer::parse(c.offered);
  auto b = SemVer::parse(c.reference);
  ASSERT_TRUE(a && b);
  auto order = *a <=> *b;
  // The comparison result only compares against zero, so it is reduced to -1, 0 or 1 for
  // EXPECT_EQ.
  int sign = order < 0 ? -1 : (order > 0 ? 1 : 0);
  EXPECT_EQ(sign, c.expected) << c.offered << " vs " << c.reference;
  auto reverse = *b <=> *a;
  // Swapping the operands must flip the sign, and 0 stays 0.
  EXPECT_EQ(reverse < 0 ? -1 : (reverse > 0 ? 1 : 0), -c.expected);
}

// The table shows these rules: build metadata is ignored, and a pre-release ranks below its
// release. Numeric identifiers compare as numbers, so "beta.2" is below "beta.11". Other
// identifiers compare as text, so "A" is below "a" and "x-y" is above "x". A longer pre-release
// list with an equal prefix ranks higher.
INSTANTIATE_TEST_SUITE_P(
    Table, SemVerOrder,
    ::testing::Values(
        // newer than the running version
        OrderCase{"1.0.0", 1, "0.9.9"}, OrderCase{"0.10.0", 1, "0.9.9"},
        OrderCase{"0.9.10", 1, "0.9.9"}, OrderCase{"1.0.0-alpha", 1, "0.9.9"},
        // numbers compare as numbers, not text
        OrderCase{"0.9.100", 1, "0.9.99"}, OrderCase{"18446744073709551615.0.0", 1, "2.0.0"},
        // same precedence: build metadata does not count
        OrderCase{"0.9.9", 0, "0.9.9"}, OrderCase{"0.9.9+build.7", 0, "0.9.9"},
        // older
        OrderCase{"0.9.8", -1, "0.9.9"}, OrderCase{"0.8.10", -1, "0.9.9"},
        OrderCase{"0.9.9-rc.1", -1, "0.9.9"},
        // the pre-release chain from the semver rules
        OrderCase{"1.0.0-alpha", -1, "1.0.0-alpha.1"},
        OrderCase{"1.0.0-alpha.1", -1, "1.0.0-alpha.beta"},
        OrderCase{"1.0.0-alpha.beta", -1, "1.0.0-beta"},
        OrderCase{"1.0.0-beta", -1, "1.0.0-beta.2"}, OrderCase{"1.0.0-beta.2", -1, "1.0.0-beta.11"},
        OrderCase{"1.0.0-beta.11", -1, "1.0.0-rc.1"}, OrderCase{"1.0.0-rc.1", -1, "1.0.0"},
        OrderCase{"1.0.0-rc.1", 0, "1.0.0-rc.1+x"}, OrderCase{"1.0.0-A", -1, "1.0.0-a"},
        OrderCase{"1.0.0-x-y", 1, "1.0.0-x"}));

TEST(SemVer, ParsesParts) {
  // A hyphen stays inside a pre-release identifier, so "x-y" is one element, and the build
  // metadata after "+" does not appear in pre_release.
  auto v = SemVer::parse("1.22.333-rc.1.x-y+sha.5114f85");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 22u);
  EXPECT_EQ(v->patch, 333u);
  EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
}

TEST(SemVer, RejectsMalformed) {
  // Rejected: the wrong number of parts, leading zeros in numbers and in numeric pre-release
  // identifiers, empty identifiers, characters other than letters, digits and hyphens, surrounding
  // spaces, a "v" prefix, and a major one past the largest value the ordering table accepts.
  for (const char* text : {"",
                           "1",
                           "1.0",
                           "1.0.0.0",
                           "v1.0.0",
                           " 1.0.0",
                           "1.0.0 ",
                           "01.0.0",
                           "1.00.0",
                           "1.0.01",
                           "1.0.0-",
                           "1.0.0-01",
                           "1.0.0-a..b",
                           "1.0.0-a_b",
                           "1.0.0+",
                           "1.0.0+a..b",
                           "1.-1.0",
                           "a.b.c",
                           "1.0.x",
                           "18446744073709551616.0.0",
                           "1.0.0-rc.1+é",
                           "1..0"}) {
    EXPECT_FALSE(SemVer::parse(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace corvane::updater
