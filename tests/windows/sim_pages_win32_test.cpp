// The page reads of the telemetry cycle on pages that another Windows process published.
#include <gtest/gtest.h>

#include "publisher.h"
#include "sim_pages.h"

namespace corvane {
namespace {

// Reads the same values that the NamedPage tests check, but through the cycle's page readers, and
// requires them to print nothing.
TEST(SimPagesOnWindows, LivePagesGiveTheirFields) {
  windows_test::Publisher publisher(L"sim_live", 2);
  ASSERT_TRUE(publisher.started());
  testing::internal::CaptureStdout();
  auto statics = read_static_page(publisher.static_name());
  auto graphics = read_graphics_page(publisher.graphics_name());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(statics);
  EXPECT_EQ(decode_sim_string(statics->track()), "monza");
  EXPECT_EQ(decode_sim_string(statics->carModel()), "bmw_m4_gt3");
  ASSERT_TRUE(graphics);
  EXPECT_EQ(graphics->packetId, 4711);
  EXPECT_EQ(graphics->status, 2);
  EXPECT_EQ(graphics->iBestTime, 108123);
  EXPECT_EQ(graphics->iEstimatedLapTime, 109456);
  EXPECT_EQ(graphics->isValidLap, 1);  // the flag's first byte alone
}

TEST(SimPagesOnWindows, StatusOtherThanLiveGivesNothingAndNoLine) {
  windows_test::Publisher publisher(L"sim_menu", 3);
  ASSERT_TRUE(publisher.started());
  testing::internal::CaptureStdout();
  // A status of 3 makes the graphics read give no value at all.
  EXPECT_FALSE(read_graphics_page(publisher.graphics_name()));
  // The static page is read whatever the status.
  auto statics = read_static_page(publisher.static_name());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(statics);
  EXPECT_EQ(decode_sim_string(statics->track()), "monza");
}

TEST(SimPagesOnWindows, NoSimulatorReadsAsZerosWithoutALine) {
  testing::internal::CaptureStdout();
  // With no publisher for either name, the static read still gives a page, all zeros, while the
  // graphics read gives nothing.
  auto statics = read_static_page("Local\\corvane_test_sim_nobody_s");
  auto graphics = read_graphics_page("Local\\corvane_test_sim_nobody_g");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(statics);
  // The comparison is with a value-initialised array, so every byte must be zero.
  EXPECT_EQ(statics->bytes, decltype(statics->bytes){});
  EXPECT_FALSE(graphics);
}

}  // namespace
}  // namespace corvane
