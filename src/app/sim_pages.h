#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The simulator's pages and how much of each is copied: up to and including `isOnline` of the
// static page and `Clock` of the graphics page.
inline constexpr std::string_view kStaticPageName = "Local\\acpmf_static";
inline constexpr std::string_view kGraphicsPageName = "Local\\acpmf_graphics";
inline constexpr size_t kStaticPageSize = 688;
inline constexpr size_t kGraphicsPageSize = 1492;

// Byte offsets in the published layouts.
namespace sim_offset {
inline constexpr size_t kCarModel = 68;
inline constexpr size_t kTrack = 134;
inline constexpr size_t kPacketId = 0;
inline constexpr size_t kStatus = 4;
inline constexpr size_t kBestTime = 148;
inline constexpr size_t kEstimatedLapTime = 1396;
inline constexpr size_t kIsValidLap = 1408;
}  // namespace sim_offset

inline constexpr size_t kSimStringUnits = 33;
inline constexpr int32_t kLiveStatus = 2;

// One fixed-length text field of a page: UTF-16 units, zero-terminated when shorter.
using SimString = std::array<uint16_t, kSimStringUnits>;

// The copy of the static page's first bytes, taken whole.
struct StaticPage {
  std::array<unsigned char, kStaticPageSize> bytes{};

  SimString carModel() const { return text_at(sim_offset::kCarModel); }
  SimString track() const { return text_at(sim_offset::kTrack); }

 private:
  SimString text_at(size_t offset) const;
};

// The fields of a live graphics page that the system reads. Of the 32-bit `isValidLap` flag only
// its first byte is kept.
struct GraphicsPage {
  int32_t packetId = 0;
  int32_t status = 0;
  int32_t iBestTime = 0;
  int32_t iEstimatedLapTime = 0;
  uint8_t isValidLap = 0;
};

// The static page, or nothing after a failed opening or mapping (its line already written).
std::optional<StaticPage> read_static();
// The graphics page while the simulator is live (status 2); nothing when it is not (no line) or
// after a failed opening or mapping (its line written).
std::optional<GraphicsPage> read_graphics();

// The same reads of pages with other names, so tests and benchmarks can publish their own.
std::optional<StaticPage> read_static_page(std::string_view page_name);
std::optional<GraphicsPage> read_graphics_page(std::string_view page_name);

// The text of a field: the low byte of each unit as one character (U+0000 to U+00FF) in UTF-8,
// up to the first zero unit.
std::string decode_sim_string(const SimString& units);

}  // namespace corvane
