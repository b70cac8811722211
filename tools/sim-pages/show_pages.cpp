// Prints the simulator's two pages as Corvane reads them, so a driver can see whether a bridge
// delivers them. Read-only: it never creates, grows or writes a page, since the pages belong to
// the simulator and its bridge.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/named_page.h"
#include "sim_pages.h"

namespace {

namespace offset = corvane::sim_offset;

constexpr std::string_view kUsage =
    "usage: corvane-sim-pages [--static NAME] [--graphics NAME] [show]\n"
    "Prints the simulator's pages as Corvane reads them: /dev/shm/acpmf_static and\n"
    "/dev/shm/acpmf_graphics, where a shared-memory bridge puts them for a simulator under\n"
    "Proton. Reads only; exits with 1 when a page is missing or cannot be read.\n"
    "NAME is a page name such as Local\\acpmf_static (the default).\n";

// The first `size` bytes of the page, or nothing after a line saying why not.
std::optional<std::vector<unsigned char>> read_page(const char* what, std::string_view page_name,
                                                    size_t size) {
  // The page is opened read-only and without O_CREAT, so a missing page is reported instead of
  // being created.
  const std::string name = corvane::platform::posix_page_name(page_name);
  corvane::platform::PageObject page = corvane::platform::open_page_object(name, O_RDONLY);
  const std::string where = std::string(what) + " page /dev/shm" + name;
  // Every outcome other than Opened prints one line naming the page and returns nothing; the
  // caller only learns that the page is unusable.
  switch (page.result) {
    case corvane::platform::PageOpening::Opened:
      break;
    case corvane::platform::PageOpening::Missing:
      std::printf("%s: missing (no bridge or simulator has published it)\n", where.c_str());
      return std::nullopt;
    case corvane::platform::PageOpening::NotRegular:
      std::printf("%s: not a regular file\n", where.c_str());
      return std::nullopt;
    case corvane::platform::PageOpening::Failed:
      std::printf("%s: cannot be opened: %s\n", where.c_str(), std::strerror(page.error));
      return std::nullopt;
  }
  // A page longer than the layout is accepted and only its first size bytes are read. A shorter
  // one is rejected, because fields near its end would lie past the data.
  if (page.size < size) {
    std::printf("%s: %llu bytes, shorter than the %zu that Corvane reads\n", where.c_str(),
                page.size, size);
    return std::nullopt;
  }
  std::vector<unsigned char> bytes(size);
  ssize_t got;
  // The pread at offset 0 is retried when a signal interrupts it. A short or failed read counts as
  // unreadable rather than showing partial fields.
  do {
    got = ::pread(page.fd.get(), bytes.data(), bytes.size(), 0);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(size)) {
    std::printf("%s: cannot be read\n", where.c_str());
    return std::nullopt;
  }
  std::printf("%s: %llu bytes\n", where.c_str(), page.size);
  return bytes;
}

// memcpy copies four bytes in host byte order without an unaligned int32_t access. There is no
// bounds check here, so at + 4 must not exceed bytes.size().
int32_t int_at(const std::vector<unsigned char>& bytes, size_t at) {
  int32_t value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// Copies one SimString-sized field out of the page and lets decode_sim_string turn it into a
// std::string.
std::string text_at(const std::vector<unsigned char>& bytes, size_t at) {
  corvane::SimString units;
  std::memcpy(units.data(), bytes.data() + at, sizeof units);
  return corvane::decode_sim_string(units);
}

// Both pages are read even when the first fails, so one run reports on both. The result is 1 if
// either page was missing, short or unreadable, and 0 otherwise.
int show(std::string_view static_name, std::string_view graphics_name) {
  bool complete = true;
  if (auto page = read_page("static", static_name, corvane::kStaticPageSize)) {
    std::printf("  car %s\n  track %s\n", text_at(*page, offset::kCarModel).c_str(),
                text_at(*page, offset::kTrack).c_str());
  } else {
    complete = false;
  }
  if (auto page = read_page("graphics", graphics_name, corvane::kGraphicsPageSize)) {
    const int32_t status = int_at(*page, offset::kStatus);
    // Status is labelled live only when it equals kLiveStatus; any other value, including 0, shows
    // as not live.
    std::printf("  status %d%s\n  packet %d\n  best %d\n  estimated %d\n  valid %d\n", status,
                status == corvane::kLiveStatus ? " (live)" : " (not live)",
                int_at(*page, offset::kPacketId), int_at(*page, offset::kBestTime),
                int_at(*page, offset::kEstimatedLapTime), (*page)[offset::kIsValidLap]);
  } else {
    complete = false;
  }
  return complete ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The page names are string_views into argv, which stays valid until main returns.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::string_view static_name = corvane::kStaticPageName;
  std::string_view graphics_name = corvane::kGraphicsPageName;
  while (args.size() >= 2 && (args[0] == "--static" || args[0] == "--graphics")) {
    (args[0] == "--static" ? static_name : graphics_name) = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  // The command word show is optional, and any other argument that remains prints the usage and
  // exits with 2.
  if (!args.empty() && args[0] == "show") args.erase(args.begin());
  if (!args.empty()) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  try {
    return show(static_name, graphics_name);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvane-sim-pages: %s\n", e.what());
    return 1;
  }
}
