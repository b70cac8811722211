#include "sim_pages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "platform/named_page.h"
#include "telemetry_support.h"

namespace corvane {
namespace {

using telemetry_test::PublishedPages;
using telemetry_test::unique_page_name;

class RealPages : public testing::Test {
 protected:
  PublishedPages pages_;
};

TEST_F(RealPages, StaticPageIsCopiedFromTheSharedObject) {
  pages_.set_pair("Suzuka", "mercedes_amg_gt3_evo");
  testing::internal::CaptureStdout();
  auto page = read_static_page(pages_.static_name());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(page);
  EXPECT_EQ(decode_sim_string(page->track()), "Suzuka");
  EXPECT_EQ(decode_sim_string(page->carModel()), "mercedes_amg_gt3_evo");
}

TEST_F(RealPages, LiveGraphicsPageGivesItsFields) {
  pages_.set_live(123456, 95000, 96123);
  // Only the first byte of the flag counts.
  pages_.graphics.set_int(sim_offset::kIsValidLap, 0x0100);
  auto page = read_graphics_page(pages_.graphics_name());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->packetId, 123456);
  EXPECT_EQ(page->status, 2);
  EXPECT_EQ(page->iBestTime, 95000);
  EXPECT_EQ(page->iEstimatedLapTime, 96123);
  EXPECT_EQ(page->isValidLap, 0);
  pages_.graphics.set_int(sim_offset::kIsValidLap, 0x7F01);
  EXPECT_EQ(read_graphics_page(pages_.graphics_name())->isValidLap, 1);
}

TEST_F(RealPages, LiveGraphicsPageWithEveryOtherFieldZero) {
  pages_.graphics.set_int(sim_offset::kStatus, 2);
  auto page = read_graphics_page(pages_.graphics_name());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->packetId, 0);
  EXPECT_EQ(page->iEstimatedLapTime, 0);
}

TEST_F(RealPages, StatusOtherThanTwoGivesNothingAndNoLine) {
  for (int32_t status : {0, 1, 3, -2, 0x0102, INT32_MIN}) {
    pages_.set_live(5, 1, 1);
    pages_.graphics.set_int(sim_offset::kStatus, status);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(read_graphics_page(pages_.graphics_name())) << status;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << status;
  }
}

TEST(MissingPages, ReadAsZerosWithoutALine) {
  const std::string name = unique_page_name("missing");
  testing::internal::CaptureStdout();
  auto statics = read_static_page(name);
  auto graphics = read_graphics_page(name);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(statics);
  EXPECT_EQ(decode_sim_string(statics->track()), "");
  EXPECT_EQ(decode_sim_string(statics->carModel()), "");
  for (unsigned char b : statics->bytes)
    ASSERT_EQ(b, 0);
  EXPECT_FALSE(graphics);  // status 0
  // Reading creates nothing.
  EXPECT_FALSE(std::ifstream("/dev/shm" + platform::posix_page_name(name)).good());
}

TEST(ShortPages, AreAFailedMapping) {
  const telemetry_test::OwnedPageName name("short");
  for (size_t size : {size_t{0}, kStaticPageSize - 1}) {
    simtool::publish_page_of_size(name, size);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(read_static_page(name));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "MapViewOfFile failed\n");
  }
  // Long enough for the static page, short of the graphics page.
  simtool::publish_page_of_size(name, kStaticPageSize);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(read_static_page(name));
  EXPECT_FALSE(read_graphics_page(name));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "MapViewOfFile failed\n");
}

TEST(UnopenablePages, AreAFailedOpening) {
  // A name that POSIX shared memory refuses outright.
  const std::string name = "Local\\corvane/" + unique_page_name("sub");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(read_static_page(name));
  EXPECT_FALSE(read_graphics_page(name));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "CreateFileMappingW failed\nCreateFileMappingW failed\n");
}

TEST(NamedPage, PosixNameDropsTheLocalNamespace) {
  EXPECT_EQ(platform::posix_page_name("Local\\acpmf_static"), "/acpmf_static");
  EXPECT_EQ(platform::posix_page_name("Local\\acpmf_graphics"), "/acpmf_graphics");
  EXPECT_EQ(platform::posix_page_name("plain"), "/plain");
}

TEST(NamedPage, NoDescriptorSurvivesAnyPath) {
  PublishedPages pages;
  pages.set_live(1, 2, 3);
  const std::string missing = unique_page_name("missing");
  const telemetry_test::OwnedPageName short_page("short");
  simtool::publish_page_of_size(short_page, 10);
  const telemetry_test::OwnedPageName refused("refused");
  simtool::publish_page_of_size(refused, kGraphicsPageSize);  // status 0

  const size_t before = telemetry_test::open_descriptor_count();
  testing::internal::CaptureStdout();
  for (int i = 0; i < 2000; ++i) {
    ASSERT_TRUE(read_static_page(pages.static_name()));
    ASSERT_TRUE(read_graphics_page(pages.graphics_name()));
    ASSERT_TRUE(read_static_page(missing));
    ASSERT_FALSE(read_graphics_page(refused));
    ASSERT_FALSE(read_graphics_page(short_page));
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(telemetry_test::open_descriptor_count(), before);
}

TEST(SimPagesTool, PublishesSetsAndRemovesThePages) {
  const telemetry_test::OwnedPageName statics("static");
  const telemetry_test::OwnedPageName graphics("graphics");
  const std::string tool = std::string(SIM_PAGES_TOOL) + " --static '" + statics.name +
                           "' --graphics '" + graphics.name + "' ";
  ASSERT_EQ(std::system((tool + "set track Monza car ferrari_296_gt3 status 2 packet 9 best 95000 "
                                "estimated 95500 valid 1")
                            .c_str()),
            0);
  auto page = read_static_page(statics);
  ASSERT_TRUE(page);
  EXPECT_EQ(decode_sim_string(page->track()), "Monza");
  EXPECT_EQ(decode_sim_string(page->carModel()), "ferrari_296_gt3");
  auto live = read_graphics_page(graphics);
  ASSERT_TRUE(live);
  EXPECT_EQ(live->packetId, 9);
  EXPECT_EQ(live->iBestTime, 95000);
  EXPECT_EQ(live->iEstimatedLapTime, 95500);
  EXPECT_EQ(live->isValidLap, 1);

  // A field too long for the page and an unknown field are refused.
  EXPECT_NE(std::system((tool + "set track " + std::string(34, 'x') + " 2>/dev/null").c_str()), 0);
  EXPECT_NE(std::system((tool + "set speed 3 2>/dev/null").c_str()), 0);

  ASSERT_EQ(std::system((tool + "remove").c_str()), 0);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(read_graphics_page(graphics));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(std::ifstream("/dev/shm" + platform::posix_page_name(statics.name)).good());
}

TEST(PageWriter, TextOf33UnitsHasNoTerminator) {
  PublishedPages pages;
  pages.statics.set_text(sim_offset::kTrack, std::string(33, 'y'));
  EXPECT_EQ(decode_sim_string(read_static_page(pages.static_name())->track()),
            std::string(33, 'y'));
  EXPECT_THROW(pages.statics.set_text(sim_offset::kTrack, std::string(34, 'y')), std::length_error);
  // A shorter text clears what a longer one left.
  pages.statics.set_text(sim_offset::kTrack, "abc");
  EXPECT_EQ(decode_sim_string(read_static_page(pages.static_name())->track()), "abc");
}

}  // namespace
}  // namespace corvane
