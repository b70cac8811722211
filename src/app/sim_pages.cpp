/*
 * Copies simulator pages by name and picks out fields. The static page is copied whole and its
 * text fields are cut out on demand. The graphics page is copied together with the is_live check,
 * and its fields are then read at fixed byte offsets. Text fields are turned into UTF-8 with
 * decode_sim_string.
 */
#include "sim_pages.h"

#include <cstring>
#include <span>

#include "platform/named_page.h"

namespace corvane {

namespace {

// The pages are in the machine's byte order, as the simulator wrote them.
int32_t int_at(std::span<const unsigned char> bytes, size_t offset) {
  // Copying with memcpy reads the integer at any offset without alignment rules.
  int32_t value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

bool is_live(std::span<const unsigned char> view) {
  return int_at(view, sim_offset::kStatus) == kLiveStatus;
}

}  // namespace

SimString StaticPage::text_at(size_t offset) const {
  SimString units;
  std::memcpy(units.data(), bytes.data() + offset, sizeof units);
  return units;
}

std::optional<StaticPage> read_static_page(std::string_view page_name) {
  StaticPage page;
  if (platform::copy_named_page(page_name, page.bytes) != platform::PageCopy::Copied) {
    return std::nullopt;
  }
  return page;
}

std::optional<GraphicsPage> read_graphics_page(std::string_view page_name) {
  std::array<unsigned char, kGraphicsPageSize> copy;
  if (platform::copy_named_page(page_name, copy, is_live) != platform::PageCopy::Copied) {
    return std::nullopt;
  }
  GraphicsPage page;
  page.packetId = int_at(copy, sim_offset::kPacketId);
  page.status = kLiveStatus;
  page.iBestTime = int_at(copy, sim_offset::kBestTime);
  page.iEstimatedLapTime = int_at(copy, sim_offset::kEstimatedLapTime);
  // Only the first byte of the flag is read.
  page.isValidLap = copy[sim_offset::kIsValidLap];
  return page;
}

std::optional<StaticPage> read_static() {
  return read_static_page(kStaticPageName);
}

std::optional<GraphicsPage> read_graphics() {
  return read_graphics_page(kGraphicsPageName);
}

std::string decode_sim_string(const SimString& units) {
  std::string text;
  for (uint16_t unit : units) {
    if (unit == 0) break;
    // Only the low byte is kept: 0x00E9 becomes bytes C3 A9, and 0x0141 becomes "A".
    auto b = static_cast<unsigned char>(unit & 0xFF);
    if (b < 0x80) {
      text += static_cast<char>(b);
    } else {
      text += static_cast<char>(0xC0 | (b >> 6));
      text += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return text;
}

}  // namespace corvane
