// The Debian package of this build tree: made once by CPack from the install rules into a
// temporary folder, looked at as dpkg sees it, and unpacked into a temporary root whose programs
// are run there, on a private Xvfb display with a temporary HOME.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "corvane_version.h"
#include "e2e_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

struct Ran {
  int code = -1;  // -1: did not end in time
  std::string out;
  std::string err;
};

// Runs argv with LC_ALL=C so tools print untranslated text, waits up to timeout, and maps a missed
// deadline to code -1.
Ran run(const std::vector<std::string>& argv, std::chrono::seconds timeout = 60s) {
  Child child(argv, {{"LC_ALL", "C"}});
  auto code = child.wait(timeout);
  return {code.value_or(-1), child.out(), child.err()};
}

std::string trimmed(std::string text) {
  // Drops trailing newlines and spaces only, so 'amd64' followed by a newline becomes 'amd64'
  // while any leading space stays.
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file unchanged in binary mode; a file that cannot be opened gives an empty
  // string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The value of `key` in the desktop entry's text, or empty.
std::string entry_value(const std::string& entry, const std::string& key) {
  std::istringstream lines(entry);
  std::string line;
  while (std::getline(lines, line)) {
    // The first line that starts with the key followed by '=' wins, so 'Exec=corvane %U' for the
    // key Exec gives 'corvane %U'.
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  }
  return {};
}

// The package names of a Depends line, alternatives included, without their versions.
std::vector<std::string> depended_names(const std::string& depends) {
  std::vector<std::string> names;
  std::string name;
  bool in_name = true;
  // The appended comma flushes the last name. Trace for 'libc6 (>= 2.34), a | b': the space after
  // libc6 stops collecting and the version text is skipped. The comma then pushes libc6, and the
  // space before a is ignored while name is empty. Finally '|' pushes a and the appended comma
  // pushes b.
  for (char c : depends + ",") {
    if (c == ',' || c == '|') {
      if (!name.empty()) names.push_back(name);
      name.clear();
      in_name = true;
    } else if (c == ' ' || c == '(') {
      if (!name.empty()) in_name = false;
    } else if (in_name) {
      name += c;
    }
  }
  return names;
}

// Both values come from the build's macros, so the expected names follow the project's own id and
// version.
const std::string kAppId = APP_ID;
const std::string kVersion = CORVANE_VERSION_TEXT;

// What the package installs, beside folders.
const std::set<std::string> kPackageFiles = {
    "/usr/bin/corvane",
    "/usr/bin/corvane-sim-pages",
    "/usr/share/applications/" + kAppId + ".desktop",
    "/usr/share/metainfo/" + kAppId + ".metainfo.xml",
    "/usr/share/icons/hicolor/32x32/apps/" + kAppId + ".png",
    "/usr/share/icons/hicolor/128x128/apps/" + kAppId + ".png",
    "/usr/share/icons/hicolor/256x256/apps/" + kAppId + ".png",
};

class Package : public e2e::EndToEnd {
 protected:
  // Builds and unpacks the package once for all tests. Each step that fails returns early with
  // deb_ still empty. SetUp then fails every test and shows log_, which collects the cpack output
  // and the unpack errors.
  static void SetUpTestSuite() {
    EndToEnd::SetUpTestSuite();
    // mkdtemp fills in the XXXXXX in place, so the template must be a writable array.
    char folder[] = "/tmp/corvane-package-XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    // cpack gets up to 600 seconds instead of the 60 that run allows by default.
    Ran cpack = run({CPACK_COMMAND, "--config", CPACK_CONFIG, "-B", folder_ / "out"}, 600s);
    log_ = cpack.out + cpack.err;
    if (cpack.code != 0) return;
    for (const auto& entry : fs::directory_iterator(folder_ / "out")) {
      // If the folder holds several .deb files, the one the iterator gives last is kept.
      if (entry.path().extension() == ".deb") deb_ = entry.path();
    }
    if (deb_.empty()) return;
    Ran unpack = run({"dpkg-deb", "-x", deb_, folder_ / "root"});
    log_ += unpack.err;
    // Clearing deb_ keeps the tests from looking at a partly unpacked root.
    if (unpack.code != 0) deb_.clear();
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing during teardown.
    if (!folder_.empty()) fs::remove_all(folder_, ec);
    EndToEnd::TearDownTestSuite();
  }
  void SetUp() override {
    EndToEnd::SetUp();
    ASSERT_FALSE(deb_.empty()) << "no package was made:\n" << log_;
  }

  static fs::path root() { return folder_ / "root"; }
  static std::string field(const std::string& name) {
    // Reads one control field with dpkg-deb -f and drops its trailing newline.
    return trimmed(run({"dpkg-deb", "-f", deb_, name}).out);
  }

  static inline fs::path folder_;
  static inline fs::path deb_;
  static inline std::string log_;
};

TEST_F(Package, IsNamedAfterTheProjectVersionAndTheMachinesArchitecture) {
  const std::string arch = trimmed(run({"dpkg", "--print-architecture"}).out);
  ASSERT_FALSE(arch.empty());
  // The file name joins the package name, the version and the architecture with underscores.
  EXPECT_EQ(deb_.filename(), "corvane_" + kVersion + "_" + arch + ".deb");
  EXPECT_EQ(field("Package"), "corvane");
  EXPECT_EQ(field("Version"), kVersion);
  EXPECT_EQ(field("Architecture"), arch);
}

TEST_F(Package, HoldsTheProgramsTheDesktopEntryTheIconsAndTheMetainfoAndNothingElse) {
  Ran listing = run({"dpkg-deb", "-c", deb_});
  ASSERT_EQ(listing.code, 0) << listing.err;
  std::set<std::string> files;
  std::map<std::string, std::string> modes;
  std::istringstream lines(listing.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string mode, owner, size, date, time, path;
    // A listing line reads as mode, owner, size, date, time and path, so the sixth word is the
    // path.
    words >> mode >> owner >> size >> date >> time >> path;
    // Folders are skipped because kPackageFiles lists files only, and a mode starting with d marks
    // a folder.
    if (mode.starts_with("d")) continue;
    ASSERT_TRUE(path.starts_with("./usr/")) << line;
    // Dropping the leading dot turns './usr/bin/corvane' into '/usr/bin/corvane', the form that
    // kPackageFiles uses.
    path.erase(0, 1);
    files.insert(path);
    modes[path] = mode;
  }
  EXPECT_EQ(files, kPackageFiles);
  for (const char* program : {"/usr/bin/corvane", "/usr/bin/corvane-sim-pages"})
    EXPECT_EQ(modes[program], "-rwxr-xr-x") << program;
  for (const auto& file : kPackageFiles) {
    if (!file.starts_with("/usr/bin/")) {
      EXPECT_EQ(modes[file], "-rw-r--r--") << file;
    }
  }
}

TEST_F(Package, EachIconHasTheSizeOfItsFolder) {
  for (int size : {32, 128, 256}) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    const std::string png =
        read_file(root() / "usr/share/icons/hicolor" / name / "apps" / (kAppId + ".png"));
    ASSERT_GE(png.size(), 24u) << name;
    // A PNG file starts with one byte followed by the letters PNG, so bytes 1 to 3 are checked.
    ASSERT_EQ(png.substr(1, 3), "PNG") << name;
    // The IHDR chunk: width and height, big-endian, at bytes 16 and 20.
    auto at = [&](size_t i) {
      // Joins four bytes with the most significant first, so the bytes 0, 0, 0, 128 give 128.
      return (static_cast<unsigned char>(png[i]) << 24) |
             (static_cast<unsigned char>(png[i + 1]) << 16) |
             (static_cast<unsigned char>(png[i + 2]) << 8) | static_cast<unsigned char>(png[i + 3]);
    };
    EXPECT_EQ(at(16), static_cast<unsigned>(size)) << name;
    EXPECT_EQ(at(20), static_cast<unsigned>(size)) << name;
  }
}

TEST_F(Package, DependsOnlyOnTheRuntimeLibrariesItsProgramsLink) {
  const std::string depends = field("Depends");
  const auto names = depended_names(depends);
  // Found from the program's own libraries.
  for (const char* library : {"libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libsqlite3-0"})
    EXPECT_THAT(names, testing::Contains(std::string(library))) << depends;
  // Nothing that only the build or the tests need.
  const std::set<std::string> build_only = {
      "nodejs",       "npm",  "gcc",   "g++",    "cpp",        "cmake",    "ninja-build",
      "clang-format", "xvfb", "xauth", "wine64", "googletest", "libgtest1"};
  // Any name that ends in -dev or is listed in build_only fails the test.
  for (const auto& name : names) {
    EXPECT_FALSE(name.ends_with("-dev")) << depends;
    EXPECT_FALSE(build_only.contains(name)) << depends;
  }
}

TEST_F(Package, ItsProgramsAreStrippedAndSearchNoLibraryFolderOfTheBuild) {
  for (const char* program : {"usr/bin/corvane", "usr/bin/corvane-sim-pages"}) {
    // The -W option keeps section names whole, and the absence of .symtab and .debug_info sections
    // means the program was stripped.
    Ran sections = run({"readelf", "-S", "-W", root() / program});
    ASSERT_EQ(sections.code, 0) << sections.err;
    EXPECT_THAT(sections.out, Not(HasSubstr(".symtab"))) << program;
    EXPECT_THAT(sections.out, Not(HasSubstr(".debug_info"))) << program;
    // The -d option lists the dynamic section; without RPATH or RUNPATH the program names no
    // library folder of its own for the loader.
    Ran dynamic = run({"readelf", "-d", "-W", root() / program});
    ASSERT_EQ(dynamic.code, 0) << dynamic.err;
    EXPECT_THAT(dynamic.out, Not(HasSubstr("RPATH"))) << program;
    EXPECT_THAT(dynamic.out, Not(HasSubstr("RUNPATH"))) << program;
  }
}

TEST_F(Package, ItsDesktopEntryAndMetainfoValidateAndNameEachOther) {
  const fs::path entry = root() / "usr/share/applications" / (kAppId + ".desktop");
  const fs::path metainfo = root() / "usr/share/metainfo" / (kAppId + ".metainfo.xml");
  Ran desktop = run({"desktop-file-validate", entry});
  EXPECT_EQ(desktop.code, 0) << desktop.out << desktop.err;
  // desktop-file-validate can print hints and still exit 0, so its output must be empty as well.
  EXPECT_EQ(desktop.out, "") << "hints or warnings";
  // The metainfo, with the desktop entry that it names, as installed. The identifier is the
  // program's bundle identifier, which has two parts where AppStream recommends three; every
  // other finding fails.
  Ran appstream = run({"appstreamcli", "validate-tree", "--no-net", "--override",
                       "cid-desktopapp-is-not-rdns=info", root() / "usr"});
  EXPECT_EQ(appstream.code, 0) << appstream.out << appstream.err;

  const std::string text = read_file(entry);
  EXPECT_EQ(entry_value(text, "Icon"), kAppId);
  EXPECT_EQ(entry_value(text, "Terminal"), "false");
  EXPECT_THAT(entry_value(text, "Categories"), HasSubstr("Game;"));
  const std::string exec = entry_value(text, "Exec");
  ASSERT_FALSE(exec.empty());
  // The Exec line's first word, up to the first space, must name a program in the unpacked
  // usr/bin.
  EXPECT_TRUE(fs::exists(root() / "usr/bin" / exec.substr(0, exec.find(' ')))) << exec;

  const std::string xml = read_file(metainfo);
  EXPECT_THAT(xml, HasSubstr("<id>" + kAppId + "</id>"));
  EXPECT_THAT(xml, HasSubstr("<launchable type=\"desktop-id\">" + kAppId + ".desktop<"));
  // The metainfo must name the desktop entry and carry a release for this build's version.
  EXPECT_THAT(xml, HasSubstr("<release version=\"" + kVersion + "\""));
}

TEST_F(Package, TheUnpackedProgramStartsFromTheEntrysExecLineWithBothWindowsAndItsRecordFile) {
  const std::string text = read_file(root() / "usr/share/applications" / (kAppId + ".desktop"));
  const std::string exec = entry_value(text, "Exec");
  // The program is taken from the entry's Exec line but run from the unpacked root, so the test
  // starts what a launcher would start.
  const std::string program = root() / "usr/bin" / exec.substr(0, exec.find(' '));
  auto app = start(program.c_str());
  // The record file appearing in the temporary HOME shows that the program got through its start.
  EXPECT_TRUE(eventually([&] { return fs::exists(home_.record_file()); })) << app->err();
  ASSERT_TRUE(eventually([&] { return both_windows_shown(); })) << app->err();
  // The class by which a dock finds the entry of the window.
  EXPECT_THAT(x_->run("xprop -id " + x_->window(e2e::kMainTitle) + " WM_CLASS"),
              HasSubstr("\"" + entry_value(text, "StartupWMClass") + "\"\n"));
  // The -F option matches the title exactly and -c asks the window to close, as a user would; the
  // program must then exit with code 0 within 15 seconds.
  x_->run(std::string("wmctrl -F -c '") + e2e::kMainTitle + "'");
  auto code = app->wait(15s);
  ASSERT_TRUE(code) << "still running after the close request";
  EXPECT_EQ(*code, 0) << app->err();
}

TEST_F(Package, TheUnpackedDiagnosticShowsThePagesAsTheyAreAndNeverTouchesThem) {
  const std::string tool = root() / "usr/bin/corvane-sim-pages";
  const fs::path statics = "/dev/shm/acpmf_static", graphics = "/dev/shm/acpmf_graphics";

  Ran none = run({tool});
  // With no pages present, the tool exits with 1, reports both pages missing and creates neither
  // file.
  EXPECT_EQ(none.code, 1) << none.out << none.err;
  EXPECT_THAT(none.out, HasSubstr("static page /dev/shm/acpmf_static: missing"));
  EXPECT_THAT(none.out, HasSubstr("graphics page /dev/shm/acpmf_graphics: missing"));
  EXPECT_FALSE(fs::exists(statics));
  EXPECT_FALSE(fs::exists(graphics));

  // A live lap, in pages of 2048 bytes each, as the bridge makes them.
  e2e::SimulatorPages pages;
  pages.set({"track", "monza", "car", "bmw_m4_gt3", "status", "2", "packet", "7", "best", "95000",
             "estimated", "96500", "valid", "1"});
  // Both pages are grown to 2048 bytes, and the contents read before running show let the test
  // prove that the tool only reads them.
  fs::resize_file(statics, 2048);
  fs::resize_file(graphics, 2048);
  const std::string before = read_file(statics) + read_file(graphics);
  Ran live = run({tool, "show"});
  EXPECT_EQ(live.code, 0) << live.out << live.err;
  for (const char* line :
       {"static page /dev/shm/acpmf_static: 2048 bytes\n  car bmw_m4_gt3\n  track monza\n",
        "graphics page /dev/shm/acpmf_graphics: 2048 bytes\n  status 2 (live)\n  packet 7\n",
        "  best 95000\n  estimated 96500\n  valid 1\n"})
    EXPECT_THAT(live.out, HasSubstr(line));
  EXPECT_EQ(read_file(statics) + read_file(graphics), before);

  // Shorter than the layout that Corvane copies: it would not read it either.
  fs::resize_file(graphics, 1000);
  Ran short_page = run({tool});
  // 1000 bytes is below the 1492 that the message names, so the tool exits with 1 and the file
  // keeps its size.
  EXPECT_EQ(short_page.code, 1) << short_page.out;
  EXPECT_THAT(short_page.out, HasSubstr("1000 bytes, shorter than the 1492 that Corvane reads"));
  EXPECT_EQ(fs::file_size(graphics), 1000u);
}

}  // namespace
