/*
 * Checks the configuration the build generates: product identity against the version macros, the
 * embedded asset table by address, and a link pattern. It also checks a single main window with
 * its size and flags, and the icon against the picture decoded from the icon file. parse_address
 * must accept good addresses and throw FatalError on those that do not parse, writing a line that
 * starts with Panic:.
 */
#include "config.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "corvane_version.h"
#include "embedded.h"
#include "panic.h"

namespace corvane::shell {
namespace {

TEST(GeneratedConfig, IdentityAndTheWindowMain) {
  Config config = generated_config();
  EXPECT_EQ(config.product_name, "Corvane");
  EXPECT_EQ(config.version_text, CORVANE_VERSION_TEXT);
  EXPECT_EQ(config.version.major, CORVANE_VERSION_MAJOR);
  EXPECT_EQ(config.version.minor, CORVANE_VERSION_MINOR);
  EXPECT_EQ(config.version.patch, CORVANE_VERSION_PATCH);
  EXPECT_EQ(config.description, "Tarnel Corvane");
  EXPECT_EQ(config.identifier, "com.corvane");
  EXPECT_FALSE(config.author.empty());
  EXPECT_EQ(config.assets, &generated::embedded_assets());
  ASSERT_TRUE(config.link_pattern);
  EXPECT_TRUE(config.link_pattern->allows("https://www.tarnel.com/corvane"));

  ASSERT_EQ(config.windows.size(), 1u);
  const WindowConfig& main = config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.title, "Tarnel Corvane");
  EXPECT_EQ(main.width, 800);
  EXPECT_EQ(main.height, 600);
  // Each flag carries its name, actual value and wanted value, so a failure names the flag instead
  // of showing a bare boolean.
  struct Flag {
    const char* name;
    bool value, want;
  } flags[] = {
      {"resizable", main.resizable, true},
      {"maximizable", main.maximizable, true},
      {"minimizable", main.minimizable, true},
      {"closable", main.closable, true},
      {"decorations", main.decorations, true},
      {"visible", main.visible, true},
      {"focus", main.focus, true},
      {"file drop", main.file_drop, true},
      {"fullscreen", main.fullscreen, false},
      {"maximized", main.maximized, false},
      {"transparent", main.transparent, false},
      {"always on top", main.always_on_top, false},
      {"skip taskbar", main.skip_taskbar, false},
  };
  for (const auto& f : flags)
    EXPECT_EQ(f.value, f.want) << f.name;
}

// The 32 by 32 picture of the executable's icon group, as RGBA rows from the top.
std::string icon_resource_picture() {
  // Reads the file as an ICO container: the image count is at byte 4, and 16-byte entries start at
  // byte 6. Each entry's first byte is the width, with the image size at +8 and its offset at +12,
  // both little-endian.
  std::ifstream in(CORVANE_ICON_FILE, std::ios::binary);
  std::string ico{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto u16 = [&](size_t at) { return uint16_t(uint8_t(ico[at]) | uint8_t(ico[at + 1]) << 8); };
  auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
  if (ico.size() < 6) return {};
  for (size_t i = 0; i < u16(4); ++i) {
    size_t entry = 6 + 16 * i;
    // Skips entries cut off by the end of the file and entries whose width byte is not 32.
    if (entry + 16 > ico.size() || uint8_t(ico[entry]) != 32) continue;
    size_t size = u32(entry + 8), offset = u32(entry + 12);
    // Only the first 32-wide entry is tried. If its data runs past the file, or it does not decode
    // to a 32 by 32 picture with alpha, the result is empty and the test's size check fails.
    if (offset + size > ico.size()) return {};
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(ico.data() + offset),
                                      size, nullptr) &&
              gdk_pixbuf_loader_close(loader, nullptr);
    std::string rgba;
    GdkPixbuf* picture = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (picture != nullptr && gdk_pixbuf_get_has_alpha(picture) &&
        gdk_pixbuf_get_width(picture) == 32 && gdk_pixbuf_get_height(picture) == 32) {
      const guchar* pixels = gdk_pixbuf_read_pixels(picture);
      // Rows are copied 128 bytes at a time at rowstride steps, leaving out any padding the pixbuf
      // keeps at the end of each row.
      for (int y = 0; y < 32; ++y)
        rgba.append(reinterpret_cast<const char*>(pixels + y * gdk_pixbuf_get_rowstride(picture)),
                    32 * 4);
    }
    g_object_unref(loader);
    return rgba;
  }
  return {};
}

TEST(GeneratedConfig, DefaultIconIsTheIconResourcesPicture) {
  Config config = generated_config();
  // 32 by 32 pixels at 4 bytes each is 4096 bytes.
  ASSERT_EQ(config.icon.size(), 4096u);
  std::string picture = icon_resource_picture();
  ASSERT_EQ(picture.size(), 4096u) << "no 32 by 32 RGBA picture in " CORVANE_ICON_FILE;
  EXPECT_EQ(std::memcmp(config.icon.data(), picture.data(), 4096), 0);
}

TEST(GeneratedConfig, AddressesThatDoNotParseAreFatal) {
  for (const char* good : {"http://localhost:1420/", "https://releases.example.com/x.json"})
    EXPECT_NO_THROW(parse_address(good)) << good;
  for (const char* bad : {"http://[::1/", "http://localhost:port/", "no scheme", ""}) {
    testing::internal::CaptureStderr();
    EXPECT_THROW(parse_address(bad), FatalError) << bad;
    // rfind at position 0 can only match at the start, so this checks that the captured text
    // begins with Panic:.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Panic: ", 0), 0u) << bad;
  }
}

}  // namespace
}  // namespace corvane::shell
