#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "cycle_support.h"
#include "platform/named_page.h"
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

// A FIFO under a page name of its own, as any local user can make one in /dev/shm. Opening it
// for reading the ordinary way waits for a writer for ever.
struct FifoPage {
  explicit FifoPage(std::string_view role)
      : name(unique_page_name(role)), path("/dev/shm" + corvane::platform::posix_page_name(name)) {
    if (::mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << path;
  }
  ~FifoPage() { ::unlink(path.c_str()); }
  FifoPage(const FifoPage&) = delete;
  FifoPage& operator=(const FifoPage&) = delete;

  // Lets a reader that waits in its opening go on, by opening the other end for a moment.
  void unblock() const {
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  bool still_a_fifo() const {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
  }

  std::string name;
  std::string path;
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
