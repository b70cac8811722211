// The executable's own resources, read back the way Windows finds them.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corvane_version.h"
#include "platform/utf8.h"

namespace corvane {
namespace {

// A null module names the running executable. The call returns the number of characters copied,
// and the resize drops the unused rest of the buffer.
std::wstring own_path() {
  std::wstring path(MAX_PATH * 4, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  return path;
}

class VersionRecord : public testing::Test {
 protected:
  // The whole version block is loaded once per test, and every lookup below points into it.
  void SetUp() override {
    const std::wstring path = own_path();
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    // A size of 0 means the executable has no version resource; the error code is printed with the
    // failure.
    ASSERT_NE(size, 0u) << GetLastError();
    block_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block_.data()));
  }

  // VerQueryValueW returns a pointer into block_, so the span stays valid only while the fixture
  // lives. A missing key gives an empty span.
  std::span<const unsigned char> value(const std::wstring& key) {
    void* data = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(block_.data(), key.c_str(), &data, &len)) return {};
    return {static_cast<const unsigned char*>(data), len};
  }

  // A string of the version record's first translation, as UTF-8.
  std::optional<std::string> text(const wchar_t* name) {
    // The translation value holds pairs of a language word and a code-page word; only the first
    // pair is read.
    auto translation = value(L"\\VarFileInfo\\Translation");
    if (translation.size() < 4) return std::nullopt;
    uint16_t language, codepage;
    std::memcpy(&language, translation.data(), 2);
    std::memcpy(&codepage, translation.data() + 2, 2);
    wchar_t block[32];
    swprintf(block, std::size(block), L"\\StringFileInfo\\%04x%04x\\", language, codepage);
    auto found = value(block + std::wstring(name));
    if (found.empty()) return std::nullopt;
    // The length counts UTF-16 units, the terminating zero included.
    std::wstring_view wide(reinterpret_cast<const wchar_t*>(found.data()));
    return platform::utf16_to_utf8(std::u16string(wide.begin(), wide.end()));
  }

  std::vector<unsigned char> block_;
};

TEST_F(VersionRecord, NamesTheProductAndItsVersion) {
  EXPECT_EQ(text(L"ProductName"), "Corvane");
  EXPECT_EQ(text(L"FileDescription"), "Tarnel Corvane");
  EXPECT_EQ(text(L"FileVersion"), CORVANE_VERSION_TEXT);
  EXPECT_EQ(text(L"ProductVersion"), CORVANE_VERSION_TEXT);
}

TEST_F(VersionRecord, FixedPartCarriesTheSameVersion) {
  auto fixed = value(L"\\");
  ASSERT_EQ(fixed.size(), sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO info;
  std::memcpy(&info, fixed.data(), sizeof info);
  // The root query returns VS_FIXEDFILEINFO, and this documented signature confirms that the block
  // holds one.
  EXPECT_EQ(info.dwSignature, 0xFEEF04BDu);
  for (auto [ms, ls] : {std::pair{info.dwFileVersionMS, info.dwFileVersionLS},
                        std::pair{info.dwProductVersionMS, info.dwProductVersionLS}}) {
    // The high word of MS holds the major number and its low word the minor one; LS holds the
    // patch number, and its fourth part must stay 0.
    EXPECT_EQ(HIWORD(ms), CORVANE_VERSION_MAJOR);
    EXPECT_EQ(LOWORD(ms), CORVANE_VERSION_MINOR);
    EXPECT_EQ(HIWORD(ls), CORVANE_VERSION_PATCH);
    EXPECT_EQ(LOWORD(ls), 0);
  }
  EXPECT_EQ(info.dwFileType, static_cast<DWORD>(VFT_APP));
}

// The resource types are numbers; the narrow call takes their standard names.
std::span<const unsigned char> resource(LPCSTR type, WORD id) {
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), type);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  if (loaded == nullptr) return {};
  // LockResource gives a pointer into the loaded module's image, so the span lasts as long as the
  // executable is loaded. A missing resource gives an empty span.
  return {static_cast<const unsigned char*>(LockResource(loaded)), SizeofResource(nullptr, found)};
}

uint16_t u16(std::span<const unsigned char> bytes, size_t offset) {
  uint16_t v;
  std::memcpy(&v, bytes.data() + offset, 2);
  return v;
}
uint32_t u32(std::span<const unsigned char> bytes, size_t offset) {
  uint32_t v;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}
uint32_t u32_big_endian(std::span<const unsigned char> bytes, size_t offset) {
  // PNG stores its numbers with the most significant byte first, so bytes 00 00 01 00 read as 256.
  return uint32_t{bytes[offset]} << 24 | uint32_t{bytes[offset + 1]} << 16 |
         uint32_t{bytes[offset + 2]} << 8 | uint32_t{bytes[offset + 3]};
}

// One entry of the group directory (GRPICONDIRENTRY, 14 bytes, packed).
struct GroupEntry {
  unsigned width, height, bit_count;
  uint32_t bytes;
  uint16_t id;
};

std::vector<GroupEntry> icon_group() {
  auto dir = resource(RT_GROUP_ICON, 1);
  std::vector<GroupEntry> entries;
  // The directory starts with a reserved word of 0, a type word of 1 for icons and an entry count.
  // Any mismatch returns no entries, and the tests then fail on the count.
  if (dir.size() < 6 || u16(dir, 0) != 0 || u16(dir, 2) != 1) return entries;
  const unsigned count = u16(dir, 4);
  // The size must match exactly; six entries give 6 + 14 × 6 = 90 bytes.
  if (dir.size() != 6 + 14u * count) return entries;
  for (unsigned i = 0; i < count; ++i) {
    const size_t at = 6 + 14 * i;
    // A size of 256 does not fit its byte and is written as 0.
    entries.push_back({dir[at] == 0 ? 256u : dir[at], dir[at + 1] == 0 ? 256u : dir[at + 1],
                       u16(dir, at + 6), u32(dir, at + 8), u16(dir, at + 12)});
  }
  return entries;
}

TEST(IconGroup, HoldsSixSquareSizesOf32Bits) {
  auto group = icon_group();
  std::vector<unsigned> sizes;
  for (const auto& entry : group) {
    EXPECT_EQ(entry.width, entry.height);
    EXPECT_EQ(entry.bit_count, 32u) << entry.width;
    sizes.push_back(entry.width);
  }
  // Entries are kept in directory order, so the sizes must also appear in ascending order.
  EXPECT_THAT(sizes, testing::ElementsAre(16, 24, 32, 48, 64, 256));
}

TEST(IconGroup, EveryPictureIsAPngOfItsSize) {
  static constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto group = icon_group();
  ASSERT_EQ(group.size(), 6u);
  for (const auto& entry : group) {
    auto image = resource(RT_ICON, entry.id);
    ASSERT_EQ(image.size(), entry.bytes) << entry.width;
    // 33 bytes covers the 8-byte signature, the 4-byte chunk length, the 4-byte type, 13 bytes of
    // header data and a 4-byte CRC.
    ASSERT_GE(image.size(), 33u) << entry.width;
    EXPECT_EQ(std::memcmp(image.data(), kSignature, sizeof kSignature), 0) << entry.width;
    // The header chunk comes first: its width and height, 8 bits per sample, RGBA.
    EXPECT_EQ(std::memcmp(image.data() + 12, "IHDR", 4), 0) << entry.width;
    EXPECT_EQ(u32_big_endian(image, 16), entry.width);
    EXPECT_EQ(u32_big_endian(image, 20), entry.height);
    EXPECT_EQ(image[24], 8) << entry.width;
    EXPECT_EQ(image[25], 6) << entry.width;
  }
}

TEST(IconGroup, WindowsLoadsTheIconAtEachSize) {
  for (int size : {16, 32, 48, 256}) {
    // LoadImageW picks the group's closest image and scales it, so the checks below prove that the
    // requested size comes back.
    HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size,
                             LR_DEFAULTCOLOR);
    ASSERT_NE(icon, nullptr) << size;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(static_cast<HICON>(icon), &info)) << size;
    BITMAP bitmap{};
    // GetIconInfo creates copies of the colour and mask bitmaps, which the caller must delete,
    // hence the DeleteObject calls.
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    EXPECT_EQ(bitmap.bmHeight, size);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(static_cast<HICON>(icon));
  }
}

TEST(Manifest, AsksForCommonControlsSix) {
  auto manifest = resource(RT_MANIFEST, 1);
  const std::string text(manifest.begin(), manifest.end());
  // The attributes of the one dependent assembly, in any order.
  const auto begin = text.find("<assemblyIdentity");
  ASSERT_NE(begin, std::string::npos) << text;
  // Only the first assemblyIdentity is checked; if no "/>" follows it, the npos-based length makes
  // substr take the rest of the text.
  const std::string identity = text.substr(begin, text.find("/>", begin) - begin);
  EXPECT_THAT(identity, testing::HasSubstr("name=\"Microsoft.Windows.Common-Controls\""));
  EXPECT_THAT(identity, testing::HasSubstr("version=\"6.0.0.0\""));
  EXPECT_THAT(identity, testing::HasSubstr("type=\"win32\""));
}

TEST(Manifest, TheLoaderBindsCommonControlsFromTheSideBySideStore) {
  // Version 6 is served only from the side-by-side store, and only to a process whose manifest
  // asks for it; without one the loader takes the version 5 library from the system folder.
  HMODULE comctl = LoadLibraryW(L"comctl32.dll");
  ASSERT_NE(comctl, nullptr);
  std::wstring path(MAX_PATH * 4, L'\0');
  path.resize(GetModuleFileNameW(comctl, path.data(), static_cast<DWORD>(path.size())));
  FreeLibrary(comctl);
  auto utf8 = platform::utf16_to_utf8(std::u16string(path.begin(), path.end()));
  ASSERT_TRUE(utf8);
  std::string lower(*utf8);
  // The path is lower-cased because the store's folder names need not keep one case.
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_THAT(lower, testing::HasSubstr("\\winsxs\\"));
  EXPECT_THAT(lower, testing::HasSubstr("microsoft.windows.common-controls_6595b64144ccf1df_6.0."));
}

}  // namespace
}  // namespace corvane
