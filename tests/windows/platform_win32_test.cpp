/*
 * Checks the Windows platform layer in a real or Wine process. The record file must lie under the
 * user's profile, and a non-ASCII profile name must still lead both database connections to one
 * file. copy_named_page is run against pages held open by a Publisher child process, or against
 * names nobody published. A final test makes ten thousand reads and checks that none of them
 * leaves a handle or a mapping behind.
 */
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "database.h"
#include "panic.h"
#include "platform/named_page.h"
#include "platform/utf8.h"
#include "publisher.h"
#include "record_path.h"
#include "sqlite_util.h"
#include "temp_home.h"

namespace corvane {
namespace {

// An environment variable as UTF-8; the narrow interface would give it in the ANSI code page.
std::string environment(const wchar_t* name) {
  wchar_t buffer[MAX_PATH * 2];
  // The call returns the number of units written without the terminator, so an unset variable
  // gives n = 0 and thus an empty string. A failed conversion gives an empty string too.
  DWORD n = GetEnvironmentVariableW(name, buffer, static_cast<DWORD>(std::size(buffer)));
  return platform::utf16_to_utf8(std::u16string(buffer, buffer + n)).value_or("");
}

TEST(ProfileFolder, RecordFileLiesUnderTheUsersProfile) {
  const std::string profile = environment(L"USERPROFILE");
  ASSERT_FALSE(profile.empty());
  EXPECT_EQ(database_path(), profile + "/.config/corvane/database.sqlite");
}

// Run by ctest with Wine started under a user name beyond ASCII, which names the profile folder.
TEST(UnusualProfile, BothConnectionsOpenTheOneRecordFileAsUtf8) {
  const std::string name = environment(L"CORVANE_TEST_PROFILE");
  ASSERT_FALSE(name.empty()) << "CORVANE_TEST_PROFILE names the user that Wine was started as";
  TempHome home;
  ASSERT_EQ(database_path(), environment(L"USERPROFILE") + "/.config/corvane/database.sqlite");
  ASSERT_TRUE(database_path().ends_with("\\" + name + "/.config/corvane/database.sqlite"))
      << database_path();

  init_database();
  auto connection = open_connection();
  ASSERT_TRUE(connection);
  ASSERT_TRUE(insert_record("monza", "bmw_m4_gt3", 100000, 99000, *connection));
  // RawDb opens the file by its own path, independent of the two connections above, so the row is
  // only found if they wrote to that same file.
  RawDb db(home.record_file());
  EXPECT_THAT(db.rows("SELECT track FROM record"), testing::ElementsAre("monza"));
  // Listing the record folder must find exactly one entry, so neither connection left a second
  // file next to the record file.
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(home.record_file().parent_path()))
    files.push_back(entry.path().filename());
  EXPECT_THAT(files, testing::ElementsAre("database.sqlite"));
}

// memcpy reads the field without relying on its alignment in the byte array.
int32_t int_at(const unsigned char* page, size_t offset) {
  int32_t v;
  std::memcpy(&v, page + offset, 4);
  return v;
}

// Offset 4 is where the publisher writes the status argument, and 2 is the only status accepted as
// live.
bool live(std::span<const unsigned char> view) {
  return int_at(view.data(), 4) == 2;
}

TEST(NamedPage, ReadsWhatAnotherProcessPublished) {
  windows_test::Publisher publisher(L"read", 2);
  ASSERT_TRUE(publisher.started());
  testing::internal::CaptureStdout();
  std::array<unsigned char, 688> static_page{};
  std::array<unsigned char, 1492> graphics_page{};
  EXPECT_EQ(platform::copy_named_page(publisher.static_name(), static_page),
            platform::PageCopy::Copied);
  EXPECT_EQ(platform::copy_named_page(publisher.graphics_name(), graphics_page, live),
            platform::PageCopy::Copied);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(static_page[68], 'b');
  EXPECT_EQ(static_page[134], 'm');
  EXPECT_EQ(int_at(graphics_page.data(), 0), 4711);
  EXPECT_EQ(int_at(graphics_page.data(), 148), 108123);
  EXPECT_EQ(int_at(graphics_page.data(), 1396), 109456);
  // The publisher wrote 0x01010101 at 1408, so every byte of that field is 1 and this holds for
  // either byte order.
  EXPECT_EQ(graphics_page[1408], 1);
}

TEST(NamedPage, StatusOtherThanLiveGivesNoCopy) {
  windows_test::Publisher publisher(L"menu", 3);
  ASSERT_TRUE(publisher.started());
  testing::internal::CaptureStdout();
  std::array<unsigned char, 1492> graphics_page{};
  EXPECT_EQ(platform::copy_named_page(publisher.graphics_name(), graphics_page, live),
            platform::PageCopy::Refused);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(NamedPage, UnpublishedPageReadsAsZerosWithoutAMessage) {
  testing::internal::CaptureStdout();
  std::array<unsigned char, 688> page;
  // Prefilling with 0xAA proves that the copy writes zeros, rather than leaving the array as it
  // was.
  page.fill(0xAA);
  EXPECT_EQ(platform::copy_named_page("Local\\corvane_test_nobody", page),
            platform::PageCopy::Copied);
  EXPECT_EQ(page, decltype(page){});
  std::array<unsigned char, 1492> graphics{};
  // A page read as zeros has status 0, which the live check rejects.
  EXPECT_EQ(platform::copy_named_page("Local\\corvane_test_nobody_g", graphics, live),
            platform::PageCopy::Refused);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(NamedPage, TenThousandReadsKeepNoHandleOrView) {
  DWORD before = 0, after = 0;
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &before));
  // Wine reports no handle count; the lowest free handle slot shows a leak there.
  HANDLE probe = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  CloseHandle(probe);

  std::array<unsigned char, 1492> page{};
  for (int i = 0; i < 10000; ++i) {
    platform::copy_named_page("Local\\corvane_test_leak", page, live);
  }

  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &after));
  EXPECT_EQ(after, before);
  // Win32 hands out the lowest free handle slot, so with no leak the new event gets the same value
  // as the probe that was closed earlier.
  HANDLE probe_again = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(probe_again, probe);
  CloseHandle(probe_again);
  // A page that nobody holds any more ceases to exist with its name.
  HANDLE left = OpenFileMappingW(FILE_MAP_READ, FALSE, L"Local\\corvane_test_leak");
  EXPECT_EQ(left, nullptr);
  if (left != nullptr) CloseHandle(left);
}

}  // namespace
}  // namespace corvane
