/*
 * Tests package-kind detection from leading bytes, staging a download and installing it as an
 * AppImage, and finding the running AppImage through the APPIMAGE environment variable. Each
 * install test works in a fresh folder from TempHome. Each checks the target's contents and
 * permission bits, and most also check that the folder holds nothing but the target, so no staged
 * file is left behind.
 */
#include "install.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "temp_home.h"
#include "test_signing.h"

namespace corvane::updater {
namespace {

namespace fs = std::filesystem;

// Views the string's bytes without copying, so the span is valid only while s lives and stays
// unchanged.
std::span<const unsigned char> bytes_of(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return {std::istreambuf_iterator<char>(in), {}};
}

// Setting the permissions after writing gives exactly the mode asked for, whatever the process
// umask is.
void write_file(const fs::path& p, const std::string& data, fs::perms perms) {
  std::ofstream(p, std::ios::binary) << data;
  fs::permissions(p, perms);
}

std::vector<fs::path> entries(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    out.push_back(e.path().filename());
  return out;
}

// The explicit lengths of 11 and 9 are needed because the embedded zero bytes would otherwise end
// the literals early. Heads shorter than any full mark, such as the three-byte one and the empty
// one, come out unknown.
TEST(PackageKind, FromFirstBytes) {
  struct Case {
    std::string head;
    PackageKind kind;
  } cases[] = {
      {testing::fake_appimage(""), PackageKind::appimage},
      {std::string("\x7f"
                   "ELF\x02\x01\x01\x00"
                   "AI\x01",
                   11),
       PackageKind::appimage},
      {std::string("\x7f"
                   "ELF\x02\x01\x01\x00\x00\x00\x00",
                   11),
       PackageKind::unknown},  // a plain program is no AppImage
      {std::string("\x7f"
                   "ELF\x02\x01\x01\x00"
                   "AI\x03",
                   11),
       PackageKind::unknown},
      {std::string("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1\x00", 9), PackageKind::msi},
      {"MZ\x90\x00", PackageKind::nsis},
      {"PK\x03\x04", PackageKind::unknown},
      {"\x7f"
       "EL",
       PackageKind::unknown},
      {"", PackageKind::unknown},
  };
  for (const auto& c : cases) {
    // PrintToString shows the failing head with its unprintable bytes escaped.
    EXPECT_EQ(detect_package_kind(bytes_of(c.head)), c.kind) << ::testing::PrintToString(c.head);
  }
}

class AppImageInstall : public ::testing::Test {
 protected:
  TempHome temp{"apps"};
  fs::path dir = temp.home();
  fs::path target = dir / "Corvane.AppImage";
};

// The target's mode 0750 survives the replacement. The staged file is 0600 while being written.
// The first five bytes are written separately, so the install must work when the leading bytes
// arrive split across calls.
TEST_F(AppImageInstall, ReplacesTheFileAndKeepsItExecutable) {
  write_file(target, testing::fake_appimage("old"), fs::perms(0750));
  auto staged = StagedPackage::create(dir);
  ASSERT_TRUE(staged);
  // Private while it is being written.
  struct stat st {};
  ASSERT_EQ(::stat(staged->path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string fresh = testing::fake_appimage(std::string(70000, 'n'));
  ASSERT_TRUE(staged->write(bytes_of(fresh.substr(0, 5))));  // the mark arrives in pieces
  ASSERT_TRUE(staged->write(bytes_of(fresh.substr(5))));
  EXPECT_EQ(staged->size(), fresh.size());
  auto done = install_appimage(*staged, target);
  ASSERT_TRUE(done) << done.error().message;

  EXPECT_EQ(read_file(target), fresh);
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  EXPECT_EQ(entries(dir), std::vector<fs::path>{"Corvane.AppImage"});
}

// Starting from 0644 the result is 0744: owner execute is added, and the group and others bits are
// left as they were.
TEST_F(AppImageInstall, AddsOwnerExecuteWhenMissing) {
  write_file(target, testing::fake_appimage("old"), fs::perms(0644));
  auto staged = StagedPackage::create(dir);
  ASSERT_TRUE(staged);
  ASSERT_TRUE(staged->write(bytes_of(testing::fake_appimage("new"))));
  ASSERT_TRUE(install_appimage(*staged, target));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0744u);
}

// In the first scope install_appimage refuses a non-AppImage. In the second the staged package is
// dropped unused. In both cases the staged file must vanish when its scope ends, and the old
// target must stay byte for byte.
TEST_F(AppImageInstall, OtherPackageKindsAndDroppedDownloadsLeaveNothing) {
  const std::string old = testing::fake_appimage("old");
  write_file(target, old, fs::perms(0755));
  {
    auto staged = StagedPackage::create(dir);
    ASSERT_TRUE(staged);
    ASSERT_TRUE(staged->write(bytes_of(std::string("MZ-not-for-linux"))));
    EXPECT_FALSE(install_appimage(*staged, target));
  }
  {
    auto staged = StagedPackage::create(dir);
    ASSERT_TRUE(staged);
    ASSERT_TRUE(staged->write(bytes_of(testing::fake_appimage("unverified"))));
    // dropped without installing, as after a failed signature check
  }
  EXPECT_EQ(read_file(target), old);
  EXPECT_EQ(entries(dir), std::vector<fs::path>{"Corvane.AppImage"});
}

TEST_F(AppImageInstall, MissingFolderFailsToStage) {
  // Staging needs an existing folder; a missing one makes create fail instead of creating it.
  EXPECT_FALSE(StagedPackage::create(dir / "missing"));
}

// Only an absolute path to an existing file is accepted, and it is returned in canonical form; a
// relative path, a missing file and an unset variable all give nothing. Any APPIMAGE value the
// process had before is restored at the end.
TEST(RunningAppImage, TakenFromTheRuntimesAnnouncement) {
  TempHome temp{"apps"};
  auto file = temp.home() / "Corvane.AppImage";
  write_file(file, testing::fake_appimage(""), fs::perms(0755));
  const char* old = std::getenv("APPIMAGE");
  std::string saved = old ? old : "";
  setenv("APPIMAGE", file.c_str(), 1);
  EXPECT_EQ(running_appimage(), fs::canonical(file));
  setenv("APPIMAGE", "relative/Corvane.AppImage", 1);
  EXPECT_FALSE(running_appimage());
  setenv("APPIMAGE", (temp.home() / "missing").c_str(), 1);
  EXPECT_FALSE(running_appimage());
  unsetenv("APPIMAGE");
  EXPECT_FALSE(running_appimage());
  if (old) setenv("APPIMAGE", saved.c_str(), 1);
}

}  // namespace
}  // namespace corvane::updater
