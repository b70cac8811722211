#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace corvane::simtool {

// One simulator page published as a POSIX shared-memory object, as a shared-memory bridge does it
// for a simulator under Proton. Stands in for the simulator in tests and trials; the system
// itself never writes into a page.
class PageWriter {
 public:
  // Creates the page `page_name` (a Windows name such as "Local\acpmf_static") when missing and
  // makes it at least `size` bytes long; existing contents stay.
  PageWriter(std::string_view page_name, size_t size);
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  void set_int(size_t offset, int32_t value);
  void set_byte(size_t offset, uint8_t value);
  // Writes 33 UTF-16 units: the text's units, then zeros. Throws when it needs more than 33.
  void set_text(size_t offset, std::string_view utf8);
  void set_units(size_t offset, std::span<const uint16_t> units);
  // Every byte of the page back to 0.
  void clear();

  int32_t get_int(size_t offset) const;
  std::string get_text(size_t offset) const;  // up to the first zero unit, as UTF-8
  size_t size() const { return size_; }

 private:
  void write(size_t offset, const void* data, size_t length);
  void read(size_t offset, void* data, size_t length) const;
  platform::UniqueFd fd_;
  size_t size_ = 0;
};

// Removes the page; false when there was none.
bool remove_page(std::string_view page_name);

// Makes or cuts the page to exactly `size` bytes, as a page shorter than the published layout.
void publish_page_of_size(std::string_view page_name, size_t size);

// The text's UTF-16 units; throws on invalid UTF-8.
std::u16string utf16_units(std::string_view utf8);

}  // namespace corvane::simtool
