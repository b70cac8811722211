// Publishes the simulator's static and graphics pages as POSIX shared memory, so the overlay
// can be driven without the simulator.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim_page_writer.h"
#include "sim_pages.h"

namespace {

using corvane::simtool::PageWriter;
namespace offset = corvane::sim_offset;

// Printed to stderr whenever run cannot match the command line; the tool then exits with 2.
constexpr std::string_view kUsage =
    "usage: sim-pages [--static NAME] [--graphics NAME] COMMAND\n"
    "commands:\n"
    "  publish                 create both pages (all zero) unless they exist\n"
    "  set FIELD VALUE ...     publish and set fields: car TEXT, track TEXT, status N,\n"
    "                          packet N, best MS, estimated MS, valid N\n"
    "  show                    print the fields of both pages\n"
    "  remove                  remove both pages\n"
    "NAME is a page name such as Local\\acpmf_static (the default); the page is the POSIX\n"
    "shared-memory object of that name without Local\\, here /dev/shm/acpmf_static.\n";

// Page names that the --static and --graphics options can override; the defaults come from
// sim_pages.h.
struct Names {
  std::string static_name{corvane::kStaticPageName};
  std::string graphics_name{corvane::kGraphicsPageName};
};

// Parses the whole text as a base-10 int32_t. "12x", an empty string or "3000000000" all throw
// invalid_argument naming the field, so a typo never writes a partial number.
int32_t parse_int(std::string_view field, std::string_view text) {
  int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    throw std::invalid_argument(std::string(field) + " needs a 32-bit integer, not '" +
                                std::string(text) + "'");
  }
  return value;
}

// Both pages are opened, and created or grown if needed, before any pair is looked at. Pairs are
// then written in order, so a repeated field keeps its last value, and an error on a later pair
// leaves the earlier pairs already written.
void set_fields(const Names& names, const std::vector<std::string_view>& args) {
  if (args.empty() || args.size() % 2 != 0)
    throw std::invalid_argument("set needs FIELD VALUE pairs");
  PageWriter statics(names.static_name, corvane::kStaticPageSize);
  PageWriter graphics(names.graphics_name, corvane::kGraphicsPageSize);
  for (size_t i = 0; i < args.size(); i += 2) {
    std::string_view field = args[i];
    std::string_view value = args[i + 1];
    // Text fields go to the static page and integers to the graphics page, each at its sim_offset
    // offset.
    if (field == "car") {
      statics.set_text(offset::kCarModel, value);
    } else if (field == "track") {
      statics.set_text(offset::kTrack, value);
    } else if (field == "status") {
      graphics.set_int(offset::kStatus, parse_int(field, value));
    } else if (field == "packet") {
      graphics.set_int(offset::kPacketId, parse_int(field, value));
    } else if (field == "best") {
      graphics.set_int(offset::kBestTime, parse_int(field, value));
    } else if (field == "estimated") {
      graphics.set_int(offset::kEstimatedLapTime, parse_int(field, value));
    } else if (field == "valid") {
      graphics.set_int(offset::kIsValidLap, parse_int(field, value));
    } else {
      throw std::invalid_argument("unknown field '" + std::string(field) + "'");
    }
  }
}

// Constructing the writers creates any missing page, so show on a fresh system prints empty texts
// and zeros rather than failing.
void show(const Names& names) {
  PageWriter statics(names.static_name, corvane::kStaticPageSize);
  PageWriter graphics(names.graphics_name, corvane::kGraphicsPageSize);
  std::printf("car %s\ntrack %s\nstatus %d\npacket %d\nbest %d\nestimated %d\nvalid %d\n",
              statics.get_text(offset::kCarModel).c_str(), statics.get_text(offset::kTrack).c_str(),
              graphics.get_int(offset::kStatus), graphics.get_int(offset::kPacketId),
              graphics.get_int(offset::kBestTime), graphics.get_int(offset::kEstimatedLapTime),
              graphics.get_int(offset::kIsValidLap));
}

int run(std::vector<std::string_view> args) {
  Names names;
  // Options must come before the command and are taken in pairs, and a repeated option keeps its
  // last value. A lone --static with no value is left to be read as the command, which prints the
  // usage.
  while (args.size() >= 2 && (args[0] == "--static" || args[0] == "--graphics")) {
    (args[0] == "--static" ? names.static_name : names.graphics_name) = std::string(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  std::string_view command = args[0];
  args.erase(args.begin());
  // publish only constructs and drops both writers. This creates a missing page or grows a short
  // one, and leaves an existing page's contents untouched.
  if (command == "publish" && args.empty()) {
    PageWriter statics(names.static_name, corvane::kStaticPageSize);
    PageWriter graphics(names.graphics_name, corvane::kGraphicsPageSize);
  } else if (command == "set") {
    set_fields(names, args);
  } else if (command == "show" && args.empty()) {
    show(names);
  } else if (command == "remove" && args.empty()) {
    // A missing page is not an error here: remove_page returns false for it, and that result is
    // ignored.
    corvane::simtool::remove_page(names.static_name);
    corvane::simtool::remove_page(names.graphics_name);
  } else {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Any std::exception becomes a one-line message and exit code 1, which keeps it distinct from
  // the 2 used for usage errors.
  try {
    return run(std::vector<std::string_view>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sim-pages: %s\n", e.what());
    return 1;
  }
}
