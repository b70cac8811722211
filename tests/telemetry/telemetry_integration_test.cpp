#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bounded_wait.h"
#include "telemetry.h"
#include "telemetry_support.h"

namespace corvane {
namespace {

using telemetry_test::empty_goal_sent;
using telemetry_test::goal_diff_sent;
using telemetry_test::goal_sent;
using telemetry_test::graphic_sent;
using telemetry_test::new_data_sent;
using telemetry_test::PublishedPages;
using telemetry_test::status_sent;
using Sent = FakeApp::Sent;

// Real shared memory written the way tools/sim-pages writes it, the real page reader, and a
// record file in a temporary home.
class RoadOfOneLap : public telemetry_test::TelemetryFixture {
 protected:
  void drive(PublishedPages& pages, PageReader& reader, bool with_reloader) {
    add("spa", "audi_r8_lms_evo_ii", 120000, 119000);
    add("zandvoort", "Mercedes_AMG_GT3_evo", 100000, 101000);  // goal 101000
    load();
    TelemetryState state = fresh_state();

    // The main page reloading the list as its `new_data` command does, all along.
    std::atomic<bool> stop{false};
    std::atomic<int> reloads{0};
    std::thread reloader;
    if (with_reloader) {
      reloader = std::thread([&] {
        while (!stop.load()) {
          if (new_data(app_, *app_.app_state)) reloads++;
          std::this_thread::yield();
        }
      });
      // A loaded machine may start the thread late: the road is driven while it reloads.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (reloads.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    auto cycle = [&] {
      EXPECT_EQ(telemetry_cycle(state, reader), kCyclePause);
      return app_.take_sent();
    };
    auto record = [&](int32_t id) {
      auto list = get_records(app_);
      return list.at(static_cast<size_t>(id - 1));
    };

    // Simulator running, driver in the pits of a known pair (in the simulator's letter case).
    pages.set_pair("Zandvoort", "mercedes_amg_gt3_evo");
    EXPECT_EQ(cycle(), (std::vector<Sent>{empty_goal_sent(), status_sent(0)}));
    pages.set_live(0, 0, 0);
    EXPECT_EQ(cycle(), (std::vector<Sent>{empty_goal_sent(), status_sent(2), graphic_sent(true)}));
    const Record before = record(2);
    EXPECT_EQ(cycle(), (std::vector<Sent>{goal_sent(before)}));

    // On the lap, the running estimate moves with every packet.
    pages.set_live(1, 0, 101700);
    EXPECT_EQ(cycle(), (std::vector<Sent>{goal_diff_sent(700)}));
    pages.set_live(2, 0, 101650, 0);
    EXPECT_EQ(cycle(), (std::vector<Sent>{graphic_sent(false), goal_diff_sent(650)}));

    // The lap ends faster than the stored best.
    pages.set_live(3, 100400, 100900);
    EXPECT_EQ(cycle(),
              (std::vector<Sent>{graphic_sent(true), new_data_sent(100400), goal_diff_sent(-100)}));
    EXPECT_THAT(stored_rows(),
                testing::ElementsAre("1|spa|audi_r8_lms_evo_ii|120000|119000",
                                     "2|zandvoort|Mercedes_AMG_GT3_evo|100000|100400"));

    // The next cycle sends the reloaded record.
    const Record after = record(2);
    EXPECT_EQ(after.best_time, 100400);
    EXPECT_EQ(after.goal_time, 100000);
    EXPECT_EQ(cycle(), (std::vector<Sent>{goal_sent(after)}));
    pages.set_live(4, 100400, 100900);
    EXPECT_EQ(cycle(), (std::vector<Sent>{goal_diff_sent(900)}));

    if (with_reloader) {
      stop = true;
      reloader.join();
      EXPECT_GT(reloads.load(), 0);
    }
    EXPECT_FALSE(app_.app_state->records->is_poisoned());
  }
};

TEST_F(RoadOfOneLap, ThroughTheSimulatorsOwnPageNames) {
  // The pages under their real names; removed again by the object, whatever happens.
  PublishedPages pages{std::string(kStaticPageName), std::string(kGraphicsPageName)};
  pages.statics.clear();
  pages.graphics.clear();
  SimPageReader reader;
  drive(pages, reader, false);
}

TEST_F(RoadOfOneLap, WhileTheMainPageReloadsTheList) {
  PublishedPages pages;
  SimPageReader reader(pages.static_name(), pages.graphics_name());
  drive(pages, reader, true);
}

// A FIFO under one page name while the task cycles: each cycle meets a failed opening and
// returns, and the main page's commands go on being answered meanwhile.
struct FifoCase {
  const char* name;
  bool static_page;  // which of the two pages is the FIFO
  std::chrono::milliseconds pause;
  const char* line;
};

void PrintTo(const FifoCase& c, std::ostream* os) {
  *os << c.name;
}

class FifoUnderAPageName : public telemetry_test::TelemetryFixture,
                           public testing::WithParamInterface<FifoCase> {};

TEST_P(FifoUnderAPageName, TheCycleReturnsAndCommandsKeepAnswering) {
  add("monza", "bmw_m4_gt3", 100000, 101000);
  load();
  const FifoCase& c = GetParam();
  const telemetry_test::FifoPage fifo("fifo");
  PublishedPages pages;
  pages.set_pair("monza", "bmw_m4_gt3");
  pages.set_live(1, 99000, 99500);
  SimPageReader reader(c.static_page ? fifo.name : pages.static_name(),
                       c.static_page ? pages.graphics_name() : fifo.name);
  TelemetryState state = fresh_state();
  const auto unblock = [&] { fifo.unblock(); };

  constexpr int kCycles = 5;
  std::vector<std::chrono::milliseconds> pauses;
  testing::internal::CaptureStdout();
  std::thread task([&] {
    for (int i = 0; i < kCycles; ++i)
      pauses.push_back(telemetry_cycle(state, reader));
  });
  // The command `new_data`, as the main window calls it, on a thread of its own.
  EXPECT_TRUE(ends_within(
      std::chrono::seconds(5),
      [&] {
        for (int i = 0; i < 20; ++i)
          EXPECT_TRUE(new_data(app_, *app_.app_state));
      },
      unblock))
      << "new_data waited for a cycle that did not return";
  EXPECT_TRUE(ends_within(
      std::chrono::seconds(5), [&] { task.join(); }, unblock))
      << "the cycle did not return";
  std::string expected_lines;
  for (int i = 0; i < kCycles; ++i)
    expected_lines += std::string(c.line) + "\n";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected_lines);
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(kCycles, c.pause));
  EXPECT_FALSE(app_.app_state->records->is_poisoned());
  EXPECT_THAT(stored_rows(), testing::ElementsAre("1|monza|bmw_m4_gt3|100000|101000"));
  if (!c.static_page) {
    // A graphics page that cannot be opened counts as the simulator not being live.
    EXPECT_EQ(state.last_status, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, FifoUnderAPageName,
    testing::Values(FifoCase{"static", true, kRetryPause, "CreateFileMappingW failed"},
                    FifoCase{"graphics", false, kCyclePause, "CreateFileMappingW failed"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
