/*
 * Checks the platform text conversions against tables, where each conversion either gives exactly
 * the expected text or refuses with an empty optional. Utf16ToUtf8 covers paths with accented and
 * CJK letters, characters outside the basic plane that need surrogate pairs, an embedded NUL, and
 * lone or reversed surrogates. Utf8ToUtf16 also requires is_valid_utf8 and utf8_to_code_points to
 * refuse exactly what utf8_to_utf16 refuses. It also requires each accepted string to convert back
 * to its original bytes. The last test does the same for UTF-32 code points.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane::platform {
namespace {

struct Utf16Case {
  std::u16string utf16;
  // Empty means the conversion must refuse the input rather than replace anything in it.
  std::optional<std::string> utf8;
};

class Utf16ToUtf8 : public testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16ToUtf8, ConvertsOrRefuses) {
  EXPECT_EQ(utf16_to_utf8(GetParam().utf16), GetParam().utf8);
}

// Strings holding NUL are built with an explicit length of 3 because a plain literal would end at
// the NUL. The refused cases are a high surrogate at the end, a low surrogate alone, a high
// surrogate followed by a non-surrogate, and a low surrogate before a high one.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf16ToUtf8,
    testing::Values(Utf16Case{u"C:\\Users\\driver", "C:\\Users\\driver"},
                    Utf16Case{u"C:\\Users\\J\u00fcrgen \u00d8stergaard",
                              "C:\\Users\\J\xC3\xBCrgen \xC3\x98stergaard"},
                    Utf16Case{u"C:\\Users\\\u6f22\u5b57", "C:\\Users\\\xE6\xBC\xA2\xE5\xAD\x97"},
                    Utf16Case{u"C:\\Users\\driver#1", "C:\\Users\\driver#1"},
                    Utf16Case{u"C:\\Users\\100%", "C:\\Users\\100%"},
                    Utf16Case{u"\U0001F3C1", "\xF0\x9F\x8F\x81"},
                    Utf16Case{u"\U0010FFFF", "\xF4\x8F\xBF\xBF"}, Utf16Case{u"", ""},
                    Utf16Case{std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
                    Utf16Case{std::u16string(u"C:\\Users\\") + char16_t(0xD800), std::nullopt},
                    Utf16Case{std::u16string(u"a") + char16_t(0xDC00) + u"b", std::nullopt},
                    Utf16Case{std::u16string(1, char16_t(0xD83C)) + u"x", std::nullopt},
                    Utf16Case{std::u16string{char16_t(0xDC00), char16_t(0xD800)}, std::nullopt}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

struct Utf8Case {
  const char* name;
  std::string utf8;
  std::optional<std::u16string> utf16;  // absent: refused
};

class Utf8ToUtf16 : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToUtf16, ConvertsOrRefusesAndAgreesWithTheCheck) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16);
  EXPECT_EQ(is_valid_utf8(c.utf8), c.utf16.has_value());
  // The code-point decoder must accept and refuse the same inputs as the UTF-16 one.
  EXPECT_EQ(utf8_to_code_points(c.utf8).has_value(), c.utf16.has_value());
  // What converts comes back unchanged.
  if (c.utf16) {
    EXPECT_EQ(utf16_to_utf8(*c.utf16), c.utf8);
  }
}

// Test names come from the first field, so a failure reads as, for example, overlong_two. The
// refused entries cover overlong forms, an encoded surrogate, a value past U+10FFFF, stray or bad
// continuation bytes, a truncated sequence and a 0xFF byte, which never occurs in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8ToUtf16,
    testing::Values(Utf8Case{"ascii", "monza", u"monza"}, Utf8Case{"empty", "", u""},
                    Utf8Case{"nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
                    Utf8Case{"two_bytes", "\xC3\xBC", u"\u00FC"},
                    Utf8Case{"three_bytes", "\xE2\x82\xAC", u"\u20AC"},
                    Utf8Case{"four_bytes", "\xF0\x9F\x8F\x81", u"\U0001F3C1"},
                    Utf8Case{"largest", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
                    Utf8Case{"last_before_surrogates", "\xED\x9F\xBF", u"\uD7FF"},
                    Utf8Case{"overlong_two", "\xC0\xAF", std::nullopt},
                    Utf8Case{"overlong_three", "\xE0\x80\xAF", std::nullopt},
                    Utf8Case{"overlong_four", "\xF0\x80\x80\xAF", std::nullopt},
                    Utf8Case{"surrogate", "\xED\xA0\x80", std::nullopt},
                    Utf8Case{"above_largest", "\xF4\x90\x80\x80", std::nullopt},
                    Utf8Case{"lone_continuation", "a\x80", std::nullopt},
                    Utf8Case{"cut_short", "\xE2\x82", std::nullopt},
                    Utf8Case{"bad_continuation", "\xE2\x28\xA1", std::nullopt},
                    Utf8Case{"ff", "bad\xff", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodePoints, RoundTripAndRefuseWhatUtf8CannotHold) {
  const std::string text = "a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x8F\x81";
  EXPECT_EQ(utf8_to_code_points(text), std::u32string(U"a\u00FC\u20AC\U0001F3C1"));
  EXPECT_EQ(code_points_to_utf8(U"a\u00FC\u20AC\U0001F3C1"), text);
  // A surrogate code point and the first value past U+10FFFF have no UTF-8 form, so both are
  // refused.
  EXPECT_EQ(code_points_to_utf8(std::u32string(1, char32_t(0xD800))), std::nullopt);
  EXPECT_EQ(code_points_to_utf8(std::u32string(1, char32_t(0x110000))), std::nullopt);
}

}  // namespace
}  // namespace corvane::platform
