/*
 * Implements PageWriter, which opens or creates a named POSIX shared-memory page through the
 * platform page opener and reads and writes fixed-offset fields with pread and pwrite on its
 * descriptor rather than mapping it. The constructor fixes size_, the bound that every read and
 * write checks. Integers are copied in host byte order, and text fields are 33 UTF-16 units
 * converted to and from UTF-8 with ICU. Failed system calls become std::system_error carrying
 * errno.
 */
#include "sim_page_writer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/named_page.h"

namespace corvane::simtool {

namespace {

// Width in UTF-16 units of every text field, so each field occupies 66 bytes in the page.
constexpr size_t kTextUnits = 33;

// Reads errno when it is called, so it must run right after the failing system call, before
// anything else can change errno.
[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Opens the page the way the reader does, so a FIFO or the like under the name is refused here
// too instead of being waited on or written into. Gives the descriptor and the page's size.
platform::PageObject open_page(const std::string& name) {
  platform::PageObject page = platform::open_page_object(name, O_RDWR | O_CREAT, 0644);
  switch (page.result) {
    case platform::PageOpening::Opened:
      return page;
    case platform::PageOpening::NotRegular:
      throw std::runtime_error(name + " is not a regular file");
    // Covers Missing and Failed: page.error is copied into errno so that fail reports the opener's
    // error code.
    default:
      errno = page.error;
      fail("shm_open " + name);
  }
}

}  // namespace

std::u16string utf16_units(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  // Valid UTF-8 never needs more UTF-16 units than it has bytes, so utf8.size() units always
  // suffice; length then trims the buffer.
  std::u16string wide(utf8.size(), u'\0');
  int32_t length = 0;
  u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &length, utf8.data(),
                static_cast<int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) throw std::invalid_argument("not valid UTF-8: " + std::string(utf8));
  wide.resize(static_cast<size_t>(length));
  return wide;
}

PageWriter::PageWriter(std::string_view page_name, size_t size) : size_(size) {
  const std::string name = platform::posix_page_name(page_name);
  platform::PageObject page = open_page(name);
  // A short page is grown to size. A longer page keeps its length and size_ takes it, so a
  // 4096-byte page opened with size 1024 gets size_ 4096, and clear then zeros all 4096 bytes.
  if (page.size < size) {
    if (::ftruncate(page.fd.get(), static_cast<off_t>(size)) != 0) fail("ftruncate " + name);
  } else {
    size_ = static_cast<size_t>(page.size);
  }
  fd_ = std::move(page.fd);
}

void PageWriter::write(size_t offset, const void* data, size_t length) {
  // The bound is size_ as the constructor set it; nothing is written when the field would pass it.
  if (offset + length > size_) throw std::out_of_range("field past the end of the page");
  if (::pwrite(fd_.get(), data, length, static_cast<off_t>(offset)) !=
      static_cast<ssize_t>(length)) {
    fail("pwrite");
  }
}

void PageWriter::read(size_t offset, void* data, size_t length) const {
  if (offset + length > size_) throw std::out_of_range("field past the end of the page");
  if (::pread(fd_.get(), data, length, static_cast<off_t>(offset)) !=
      static_cast<ssize_t>(length)) {
    fail("pread");
  }
}

void PageWriter::set_int(size_t offset, int32_t value) {
  write(offset, &value, sizeof value);
}

void PageWriter::set_byte(size_t offset, uint8_t value) {
  write(offset, &value, 1);
}

void PageWriter::set_units(size_t offset, std::span<const uint16_t> units) {
  // The field is always written whole: "abc" becomes the units a, b, c followed by 30 zero units,
  // and exactly 33 units leave no terminating zero.
  if (units.size() > kTextUnits) throw std::length_error("more than 33 UTF-16 units");
  uint16_t field[kTextUnits] = {};
  std::copy(units.begin(), units.end(), field);
  write(offset, field, sizeof field);
}

void PageWriter::set_text(size_t offset, std::string_view utf8) {
  std::u16string wide = utf16_units(utf8);
  std::vector<uint16_t> units(wide.begin(), wide.end());
  set_units(offset, units);
}

void PageWriter::clear() {
  std::vector<unsigned char> zeros(size_, 0);
  write(0, zeros.data(), zeros.size());
}

int32_t PageWriter::get_int(size_t offset) const {
  int32_t value;
  read(offset, &value, sizeof value);
  return value;
}

std::string PageWriter::get_text(size_t offset) const {
  uint16_t field[kTextUnits];
  read(offset, field, sizeof field);
  std::u16string wide;
  // Text ends at the first zero unit, or after all 33 units when none of them is zero.
  for (uint16_t unit : field) {
    if (unit == 0) break;
    wide += static_cast<char16_t>(unit);
  }
  UErrorCode status = U_ZERO_ERROR;
  // Three UTF-8 bytes per unit are enough: a BMP unit takes at most three, a surrogate pair takes
  // four for two units, and a lone surrogate becomes U+FFFD in three.
  std::string out(wide.size() * 3, '\0');
  int32_t length = 0;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, wide.data(),
                     static_cast<int32_t>(wide.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) throw std::runtime_error("cannot show the text");
  out.resize(static_cast<size_t>(length));
  return out;
}

bool remove_page(std::string_view page_name) {
  const std::string name = platform::posix_page_name(page_name);
  if (::shm_unlink(name.c_str()) == 0) return true;
  // Only a missing page gives false; any other unlink error throws.
  if (errno == ENOENT) return false;
  fail("shm_unlink " + name);
}

void publish_page_of_size(std::string_view page_name, size_t size) {
  const std::string name = platform::posix_page_name(page_name);
  platform::PageObject page = open_page(name);
  // Unlike the constructor, this also shrinks: a 4096-byte page becomes exactly size bytes and the
  // rest is dropped.
  if (::ftruncate(page.fd.get(), static_cast<off_t>(size)) != 0) fail("ftruncate " + name);
}

}  // namespace corvane::simtool
