#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "sim_pages.h"

// Page copies built in memory, for tests that need no published page.
namespace telemetry_test {

// A static page that carries the two texts as UTF-16 units.
inline corvane::StaticPage static_page(std::u16string_view track, std::u16string_view car) {
  corvane::StaticPage page;
  auto put = [&](size_t offset, std::u16string_view text) {
    for (size_t i = 0; i < text.size() && i < corvane::kSimStringUnits; ++i) {
      uint16_t unit = text[i];
      std::memcpy(page.bytes.data() + offset + 2 * i, &unit, 2);
    }
  };
  put(corvane::sim_offset::kTrack, track);
  put(corvane::sim_offset::kCarModel, car);
  return page;
}

inline corvane::GraphicsPage live(int32_t packet, int32_t best = 0, int32_t estimated = 0,
                                  uint8_t valid = 1) {
  return {packet, corvane::kLiveStatus, best, estimated, valid};
}

}  // namespace telemetry_test
