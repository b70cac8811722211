#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "cycle_support.h"
#include "sim_page_writer.h"
#include "sim_pages.h"

namespace telemetry_test {

// Page names of this process alone, so parallel test runs never share a page.
inline std::string unique_page_name(std::string_view role) {
  static std::atomic<int> counter{0};
  return "Local\\corvane-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
         "-" + std::string(role);
}

inline size_t open_descriptor_count() {
  size_t count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
  }
  return count;  // includes the descriptor of the listing itself, the same every time
}

// A page name whose page is removed when the object goes, however the test ends.
struct OwnedPageName {
  explicit OwnedPageName(std::string_view role) : name(unique_page_name(role)) {}
  ~OwnedPageName() { corvane::simtool::remove_page(name); }
  OwnedPageName(const OwnedPageName&) = delete;
  OwnedPageName& operator=(const OwnedPageName&) = delete;
  operator std::string_view() const { return name; }
  std::string name;
};

// Both pages published under the given names, removed again when the object goes.
class PublishedPages {
 public:
  PublishedPages(std::string static_name, std::string graphics_name)
      : static_name_(std::move(static_name)),
        graphics_name_(std::move(graphics_name)),
        statics(static_name_, corvane::kStaticPageSize),
        graphics(graphics_name_, corvane::kGraphicsPageSize) {}
  PublishedPages() : PublishedPages(unique_page_name("static"), unique_page_name("graphics")) {}
  ~PublishedPages() {
    corvane::simtool::remove_page(static_name_);
    corvane::simtool::remove_page(graphics_name_);
  }
  PublishedPages(const PublishedPages&) = delete;
  PublishedPages& operator=(const PublishedPages&) = delete;

  const std::string& static_name() const { return static_name_; }
  const std::string& graphics_name() const { return graphics_name_; }

  void set_pair(std::string_view track, std::string_view car) {
    statics.set_text(corvane::sim_offset::kTrack, track);
    statics.set_text(corvane::sim_offset::kCarModel, car);
  }
  void set_live(int32_t packet, int32_t best, int32_t estimated, int32_t valid = 1) {
    graphics.set_int(corvane::sim_offset::kStatus, corvane::kLiveStatus);
    graphics.set_int(corvane::sim_offset::kPacketId, packet);
    graphics.set_int(corvane::sim_offset::kBestTime, best);
    graphics.set_int(corvane::sim_offset::kEstimatedLapTime, estimated);
    graphics.set_int(corvane::sim_offset::kIsValidLap, valid);
  }

 private:
  std::string static_name_;
  std::string graphics_name_;

 public:
  corvane::simtool::PageWriter statics;
  corvane::simtool::PageWriter graphics;
};

}  // namespace telemetry_test
