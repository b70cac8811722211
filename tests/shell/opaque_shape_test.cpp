#include "opaque_shape.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::shell {
namespace {

// A picture drawn in text: '#' opaque, '+' barely there (alpha 1), '.' clear.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

Picture picture(const std::vector<std::string>& rows) {
  Picture p{static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), {}};
  for (const std::string& row : rows) {
    for (char c : row)
      p.pixels.push_back(c == '#' ? 0xb3102030u : c == '+' ? 0x01000000u : 0x00ffffffu);
  }
  return p;
}

// The shape drawn back in the picture's text form.
std::vector<std::string> drawn(const std::vector<Rect>& shape, int width, int height) {
  std::vector<std::string> rows(height, std::string(width, '.'));
  for (const Rect& r : shape) {
    for (int y = r.y; y < r.y + r.height; ++y) {
      for (int x = r.x; x < r.x + r.width; ++x)
        rows[y][x] = '#';
    }
  }
  return rows;
}

struct Case {
  const char* what;
  std::vector<std::string> picture;
  std::vector<std::string> shape;
  size_t rectangles;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }
};

class OpaqueShape : public testing::TestWithParam<Case> {};

TEST_P(OpaqueShape, CoversWhatIsDrawnAndWhatItEncloses) {
  const Case& c = GetParam();
  const Picture p = picture(c.picture);
  const auto shape = opaque_shape(reinterpret_cast<const uint8_t*>(p.pixels.data()), p.width,
                                  p.height, p.width * 4);
  EXPECT_EQ(drawn(shape, p.width, p.height), c.shape);
  EXPECT_EQ(shape.size(), c.rectangles);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, OpaqueShape,
    testing::Values(
        Case{"nothing", {"....", "...."}, {"....", "...."}, 0},
        Case{"all", {"###", "###"}, {"###", "###"}, 1},
        // A framed box with clear gaps between its cells: one whole, as the eye takes it.
        Case{"frame",
             {"........", ".######.", ".#....#.", ".#.##.#.", ".#....#.", ".######.", "........"},
             {"........", ".######.", ".######.", ".######.", ".######.", ".######.", "........"},
             1},
        // Cells with gaps open to the outside: the gaps stay clear.
        Case{
            "cells", {"##.##", "##.##", ".....", "#####"}, {"##.##", "##.##", ".....", "#####"}, 3},
        // Rounded corners: what lies outside them is not part of it.
        Case{"rounded",
             {".####.", "######", "######", ".####."},
             {".####.", "######", "######", ".####."},
             3},
        // A faint edge still counts: it is drawn.
        Case{"faint", {".+#+."}, {".###."}, 1},
        // A gap that touches the picture's edge only diagonally is enclosed.
        Case{"corner", {"###", "#.#", "###"}, {"###", "###", "###"}, 1},
        // Clear runs joined through the rows below reach the edge: left clear.
        Case{"channel",
             {"#####", "#...#", "###.#", "#...#", "#.###"},
             {"#####", "#...#", "###.#", "#...#", "#.###"},
             9}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

TEST(OpaqueShapeOffset, IsInTheWindowsCoordinatesAndHonoursTheStride) {
  // Two rows of four pixels in a stride of six.
  std::vector<uint32_t> pixels = {0, 0xff000000u, 0xff000000u, 0, 0xffffffffu, 0xffffffffu,
                                  0, 0xff000000u, 0xff000000u, 0, 0xffffffffu, 0xffffffffu};
  const auto shape =
      opaque_shape(reinterpret_cast<const uint8_t*>(pixels.data()), 4, 2, 24, 100, -7);
  EXPECT_EQ(shape, (std::vector<Rect>{{101, -7, 2, 2}}));
}

}  // namespace
}  // namespace corvane::shell
