#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "panic.h"
#include "platform/named_page.h"
#include "platform/win32_text.h"
#include "publisher.h"
#include "record_path.h"

namespace corvane {
namespace {

std::wstring environment(const wchar_t* name) {
  wchar_t buffer[MAX_PATH * 2];
  DWORD n = GetEnvironmentVariableW(name, buffer, static_cast<DWORD>(std::size(buffer)));
  return std::wstring(buffer, n);
}

TEST(ProfileFolder, RecordFileLiesUnderTheUsersProfile) {
  auto profile = platform::wide_to_utf8(environment(L"USERPROFILE"));
  ASSERT_TRUE(profile && !profile->empty());
  EXPECT_EQ(database_path(), *profile + "/.config/corvane/database.sqlite");
}

struct Conversion {
  std::wstring wide;
  std::optional<std::string> utf8;
};

class WideToUtf8 : public testing::TestWithParam<Conversion> {};

TEST_P(WideToUtf8, ConvertsOrRefuses) {
  EXPECT_EQ(platform::wide_to_utf8(GetParam().wide), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WideToUtf8,
    testing::Values(Conversion{L"C:\\Users\\driver", "C:\\Users\\driver"},
                    Conversion{L"C:\\Users\\J\u00fcrgen \u00d8stergaard",
                               "C:\\Users\\J\xC3\xBCrgen \xC3\x98stergaard"},
                    Conversion{L"C:\\Users\\\u6f22\u5b57", "C:\\Users\\\xE6\xBC\xA2\xE5\xAD\x97"},
                    Conversion{L"C:\\Users\\driver#1", "C:\\Users\\driver#1"},
                    Conversion{L"C:\\Users\\100%", "C:\\Users\\100%"},
                    Conversion{L"\U0001F3C1", "\xF0\x9F\x8F\x81"}, Conversion{L"", ""},
                    Conversion{std::wstring(L"C:\\Users\\") + wchar_t(0xD800), std::nullopt},
                    Conversion{std::wstring(L"a") + wchar_t(0xDC00) + L"b", std::nullopt}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

int32_t int_at(const unsigned char* page, size_t offset) {
  int32_t v;
  std::memcpy(&v, page + offset, 4);
  return v;
}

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
  page.fill(0xAA);
  EXPECT_EQ(platform::copy_named_page("Local\\corvane_test_nobody", page),
            platform::PageCopy::Copied);
  EXPECT_EQ(page, decltype(page){});
  std::array<unsigned char, 1492> graphics{};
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
