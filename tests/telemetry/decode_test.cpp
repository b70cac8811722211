// Decoding of the page copies; needs no published page, so both the Linux and the Windows
// builds run it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "page_builders.h"
#include "sim_pages.h"

namespace corvane {
namespace {

// Copies at most field.size() units into a zeroed field: longer texts are cut, and a shorter one
// leaves zeros that end the string.
SimString units(std::u16string_view text) {
  SimString field{};
  for (size_t i = 0; i < text.size() && i < field.size(); ++i)
    field[i] = text[i];
  return field;
}

struct DecodeCase {
  const char* name;
  SimString field;
  std::string expected;
};

TEST(DecodeSimString, Table) {
  SimString full;
  full.fill(u'x');
  SimString after_zero = units(u"ab");
  after_zero[3] = u'z';  // after the terminating zero at [2]
  SimString high_zero = units(u"a");
  high_zero[1] = 0x0100;  // low byte 0, high byte 1: no stop
  high_zero[2] = u'b';
  // Each case pairs a field with the bytes decode_sim_string must give: units up to the first zero
  // unit, each kept to its low byte and written as UTF-8, so 0x00FC gives C3 BC while 0x0141 gives
  // 'A' (0x41).
  const DecodeCase cases[] = {
      {"all zero", SimString{}, ""},
      {"plain", units(u"monza"), "monza"},
      {"33 units need no terminator", full, std::string(33, 'x')},
      {"units after the first zero are ignored", after_zero, "ab"},
      {"U+0141 keeps only its low byte", units(u"\u0141"), "A"},
      {"U+00FC becomes two UTF-8 bytes", units(u"\u00FC"), "\xC3\xBC"},
      {"U+00FF", units(u"\u00FF"), "\xC3\xBF"},
      {"U+0080", units(u"\u0080"), "\xC2\x80"},
      {"U+007F stays one byte", units(u"\u007F"), "\x7F"},
      {"unit 256 adds U+0000", high_zero, std::string("a\0b", 3)},
      {"spaces are kept", units(u"  spa "), "  spa "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_sim_string(c.field), c.expected) << c.name;
  }
}

TEST(StaticPage, FieldsAtTheirOffsets) {
  StaticPage page = telemetry_test::static_page(u"spa", u"bmw_m4_gt3");
  EXPECT_EQ(decode_sim_string(page.track()), "spa");
  EXPECT_EQ(decode_sim_string(page.carModel()), "bmw_m4_gt3");
  // Raw byte checks pin the layout: the track's first unit starts at byte 134 and the car's at
  // byte 68, low byte first.
  EXPECT_EQ(page.bytes[134], 's');
  EXPECT_EQ(page.bytes[68], 'b');
}

}  // namespace
}  // namespace corvane
