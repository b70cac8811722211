/*
 * Tests read_static_page and read_graphics_page against real named shared-memory pages written
 * through telemetry_test helpers and simtool's PageWriter. The tests check that each field comes
 * from its byte offset, that only status 2 yields a graphics page, and that a page shorter than
 * its layout fails. A missing page reads as zeros (static) or nothing (graphics), and FIFOs or
 * refused names fail with the line the reader prints. Descriptor counts taken around loops show
 * that no path keeps a descriptor open, and ends_within turns an opening that blocks on a FIFO
 * into a failure instead of a hang. The sim-pages tool is run through std::system.
 */
#include "sim_pages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bounded_wait.h"
#include "platform/named_page.h"
#include "telemetry_support.h"

namespace corvane {
namespace {

using telemetry_test::PublishedPages;
using telemetry_test::unique_page_name;

// Each test in this fixture writes into the pages held by `pages_` and reads them back by name.
class RealPages : public testing::Test {
 protected:
  PublishedPages pages_;
};

TEST_F(RealPages, StaticPageIsCopiedFromTheSharedObject) {
  pages_.set_pair("Suzuka", "mercedes_amg_gt3_evo");
  // Stdout is captured because the readers print a line when they fail; a successful copy must
  // print nothing.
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
  // With 0x0100 the first byte was 0; 0x7F01 puts 1 there, and the flag reads 1 whatever the
  // higher byte holds.
  pages_.graphics.set_int(sim_offset::kIsValidLap, 0x7F01);
  EXPECT_EQ(read_graphics_page(pages_.graphics_name())->isValidLap, 1);
}

TEST_F(RealPages, LiveGraphicsPageWithEveryOtherFieldZero) {
  // Only the status is set: a page with status 2 is returned even when every other field is zero,
  // so zeros are not taken for a missing page.
  pages_.graphics.set_int(sim_offset::kStatus, 2);
  auto page = read_graphics_page(pages_.graphics_name());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->packetId, 0);
  EXPECT_EQ(page->iEstimatedLapTime, 0);
}

TEST_F(RealPages, StatusOtherThanTwoGivesNothingAndNoLine) {
  // 0x0102 has 2 in its low byte and INT32_MIN is the extreme, so the whole 32-bit value must
  // equal 2; a refused status prints nothing, unlike a failed opening or mapping.
  for (int32_t status : {0, 1, 3, -2, 0x0102, INT32_MIN}) {
    // The page is made live again each round, so the status is the only thing that differs.
    pages_.set_live(5, 1, 1);
    pages_.graphics.set_int(sim_offset::kStatus, status);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(read_graphics_page(pages_.graphics_name())) << status;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << status;
  }
}

// The simulator's published layouts, written at their byte offsets as literals, so that a wrong
// offset or size in the reader cannot hide behind the same constant in the test.
TEST(PageLayout, StaticPageCarAt68TrackAt134Of688Bytes) {
  const telemetry_test::OwnedPageName name("layout-static");
  // A 688-byte page written at literal offsets; set_units writes UTF-16 units from that byte on.
  simtool::PageWriter page(name, 688);
  std::vector<uint16_t> car(33, u'c');
  car[0] = u'C';
  car[32] = u'z';
  page.set_units(68, car);  // 33 units, the last one ending where the track begins
  page.set_units(134, std::vector<uint16_t>{u'T', u'r', u'k'});
  page.set_units(200, std::vector<uint16_t>(33, u'x'));  // right after the track's 33 units
  auto copy = read_static_page(name);
  ASSERT_TRUE(copy);
  // The car fills all 33 units and decodes without a terminator, stopping where the track begins:
  // 68 + 2 * 33 = 134.
  EXPECT_EQ(decode_sim_string(copy->carModel()), "C" + std::string(31, 'c') + "z");
  EXPECT_EQ(decode_sim_string(copy->track()), "Trk");
  page.set_units(134, std::vector<uint16_t>(33, u't'));
  // The track's 33 units end at 134 + 66 = 200, where the x's start; getting exactly 33 t's shows
  // the reader stops at 33 units.
  EXPECT_EQ(decode_sim_string(read_static_page(name)->track()), std::string(33, 't'));

  // One byte short of 688: the mapping fails and the reader prints the MapViewOfFile line.
  simtool::publish_page_of_size(name, 687);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(read_static_page(name));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "MapViewOfFile failed\n");
}

TEST(PageLayout, GraphicsPageFieldsAtTheirOffsetsOf1492Bytes) {
  const telemetry_test::OwnedPageName name("layout-graphics");
  simtool::PageWriter page(name, 1492);
  page.set_int(0, 70001);     // packetId
  page.set_int(4, 2);         // status
  page.set_int(148, 95123);   // iBestTime
  page.set_int(1396, 96456);  // iEstimatedLapTime
  page.set_byte(1408, 1);     // isValidLap, its first byte
  // Neighbours that must not be read instead.
  page.set_int(144, 11);
  page.set_int(152, 12);
  page.set_int(1392, 13);
  page.set_int(1400, 14);
  page.set_int(1488, 15);  // the last field copied
  auto copy = read_graphics_page(name);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->packetId, 70001);
  EXPECT_EQ(copy->status, 2);
  EXPECT_EQ(copy->iBestTime, 95123);
  EXPECT_EQ(copy->iEstimatedLapTime, 96456);
  EXPECT_EQ(copy->isValidLap, 1);
  // Only byte 1408 counts: a 1 at byte 1409 with 1408 zero still reads as not valid.
  page.set_byte(1408, 0);
  page.set_byte(1409, 1);
  EXPECT_EQ(read_graphics_page(name)->isValidLap, 0);
  // The status is tested at byte 4.
  page.set_int(4, 0);
  // A 2 in packetId at byte 0 must not pass for a live status.
  page.set_int(0, 2);
  EXPECT_FALSE(read_graphics_page(name));

  // Made live again, so the only fault left is the size: 1491 bytes cuts off the last byte of the
  // field at 1488, which needs bytes 1488 to 1491.
  page.set_int(0, 70001);
  page.set_int(4, 2);
  simtool::publish_page_of_size(name, 1491);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(read_graphics_page(name));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "MapViewOfFile failed\n");
}

// Anything but a regular file under a page name is a failed opening, found without waiting.
TEST(FifoPages, AreAFailedOpeningAndNeverWait) {
  // Opening a FIFO for reading blocks until a writer comes, so fifo.unblock is what ends_within
  // calls to free a reader stuck on it.
  const telemetry_test::FifoPage fifo("fifo");
  const auto unblock = [&] { fifo.unblock(); };
  testing::internal::CaptureStdout();
  // They start out holding values, so only the readers' results can leave them empty.
  std::optional<StaticPage> statics = StaticPage{};
  std::optional<GraphicsPage> graphics = GraphicsPage{};
  const bool static_in_time = ends_within(
      std::chrono::seconds(5), [&] { statics = read_static_page(fifo.name); }, unblock);
  const bool graphics_in_time = ends_within(
      std::chrono::seconds(5), [&] { graphics = read_graphics_page(fifo.name); }, unblock);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "CreateFileMappingW failed\nCreateFileMappingW failed\n");
  EXPECT_TRUE(static_in_time) << "the static page's opening waited";
  EXPECT_TRUE(graphics_in_time) << "the graphics page's opening waited";
  EXPECT_FALSE(statics);
  EXPECT_FALSE(graphics);
  // The readers must neither replace nor remove the FIFO they refuse.
  EXPECT_TRUE(fifo.still_a_fifo());
}

TEST(FifoPages, NoDescriptorSurvivesTheRefusal) {
  const telemetry_test::FifoPage fifo("fifo");
  // Counted before the loop: 100 rounds of both readers would make even one leaked descriptor per
  // refusal show as a grown count.
  const size_t before = telemetry_test::open_descriptor_count();
  testing::internal::CaptureStdout();
  int refused = 0;
  const bool in_time = ends_within(
      std::chrono::seconds(5),
      [&] {
        for (int i = 0; i < 100; ++i) {
          refused += read_static_page(fifo.name) ? 0 : 1;
          refused += read_graphics_page(fifo.name) ? 0 : 1;
        }
      },
      [&] { fifo.unblock(); });
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(in_time) << "an opening waited";
  // 200 is 100 rounds times two readers, every call refused.
  EXPECT_EQ(refused, 200);
  EXPECT_EQ(telemetry_test::open_descriptor_count(), before);
}

TEST(MissingPages, ReadAsZerosWithoutALine) {
  // A name no page has been published under.
  const std::string name = unique_page_name("missing");
  testing::internal::CaptureStdout();
  auto statics = read_static_page(name);
  auto graphics = read_graphics_page(name);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(statics);
  EXPECT_EQ(decode_sim_string(statics->track()), "");
  EXPECT_EQ(decode_sim_string(statics->carModel()), "");
  // Every byte reads as zero, not just the two texts.
  for (unsigned char b : statics->bytes)
    ASSERT_EQ(b, 0);
  EXPECT_FALSE(graphics);  // status 0
  // Reading creates nothing.
  EXPECT_FALSE(std::ifstream("/dev/shm" + platform::posix_page_name(name)).good());
}

TEST(ShortPages, AreAFailedMapping) {
  const telemetry_test::OwnedPageName name("short");
  // A page of size 0 and one a byte short of the static page both fail the mapping.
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
  // Only the graphics read prints, since the static read succeeded.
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
  // The "Local\\" prefix is dropped and a slash put in front; a name without the prefix just gets
  // the slash.
  EXPECT_EQ(platform::posix_page_name("Local\\acpmf_static"), "/acpmf_static");
  EXPECT_EQ(platform::posix_page_name("Local\\acpmf_graphics"), "/acpmf_graphics");
  EXPECT_EQ(platform::posix_page_name("plain"), "/plain");
}

TEST(NamedPage, NoDescriptorSurvivesAnyPath) {
  // One page for each path: a live pair, a missing page, a 10-byte page and a full-size graphics
  // page with status 0.
  PublishedPages pages;
  pages.set_live(1, 2, 3);
  const std::string missing = unique_page_name("missing");
  const telemetry_test::OwnedPageName short_page("short");
  simtool::publish_page_of_size(short_page, 10);
  const telemetry_test::OwnedPageName refused("refused");
  simtool::publish_page_of_size(refused, kGraphicsPageSize);  // status 0

  const size_t before = telemetry_test::open_descriptor_count();
  testing::internal::CaptureStdout();
  // 2000 rounds over the success, missing, refused and short paths; the count must be unchanged
  // afterwards, so no path keeps a descriptor.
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
  // SIM_PAGES_TOOL is a macro giving the tool's path; the page names are quoted for the shell.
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

  // After remove, the graphics read fails silently, as a missing page does, and no file is left
  // under /dev/shm.
  ASSERT_EQ(std::system((tool + "remove").c_str()), 0);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(read_graphics_page(graphics));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(std::ifstream("/dev/shm" + platform::posix_page_name(statics.name)).good());
}

TEST(SimPagesTool, RefusesAPageThatIsNotARegularFile) {
  const telemetry_test::FifoPage fifo("fifo");
  const telemetry_test::OwnedPageName graphics("graphics");
  // Each command runs under timeout 20, so a tool blocked on the FIFO ends instead of hanging the
  // test.
  const std::string tool = std::string("timeout 20 ") + SIM_PAGES_TOOL + " --static '" + fifo.name +
                           "' --graphics '" + graphics.name + "' ";
  for (const char* command : {"show", "publish", "set track monza"}) {
    // Standard error goes to a file named after the FIFO in the temp folder, read and then removed
    // each round.
    const std::string err = std::filesystem::temp_directory_path().string() +
                            platform::posix_page_name(fifo.name) + ".err";
    const int status = std::system((tool + command + " 2>'" + err + "'").c_str());
    ASSERT_TRUE(WIFEXITED(status)) << command;
    EXPECT_EQ(WEXITSTATUS(status), 1) << command;  // 124 when it hung until the timeout
    std::ifstream in(err);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(err.c_str());
    EXPECT_THAT(text, testing::HasSubstr("not a regular file")) << command;
    EXPECT_TRUE(fifo.still_a_fifo()) << command;
  }
}

TEST(PageWriter, TextOf33UnitsHasNoTerminator) {
  PublishedPages pages;
  // 33 units fill the field exactly and decode without a terminator; 34 units throw length_error
  // instead of writing.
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
