/*
 * Runs the whole telemetry task through run_telemetry, with a pause callback that scripts the
 * simulator and counts cycles. Each test makes one step fail: a refused send of one event or of
 * all events, an update aborted by a database trigger, a missing connection, or a records lock
 * already poisoned. The tests then check that the task ends after the expected number of pauses
 * and writes exactly one "Panic: " line to stderr. They also check that the records lock is left
 * poisoned, while the record store can still be read and updated. A final test shows the task
 * keeps going with 90ms pauses when nothing fails.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cycle_support.h"
#include "telemetry.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using telemetry_test::live;
using telemetry_test::static_page;

// The search restarts one byte after each hit, so every occurrence is counted.
size_t panic_lines(const std::string& err) {
  size_t count = 0;
  for (size_t at = err.find("Panic: "); at != std::string::npos; at = err.find("Panic: ", at + 1)) {
    ++count;
  }
  return count;
}

// Refuses the sends of one event and records the rest.
class RefusingApp : public FakeApp {
 public:
  // Only the event named in refused fails; all other events are recorded by FakeApp as usual.
  ShellStatus emit_to(std::string_view label, std::string_view event,
                      std::string payload) override {
    if (event == refused) return unexpected(ShellError{"the overlay is gone"});
    return FakeApp::emit_to(label, event, std::move(payload));
  }
  ShellStatus emit_all(std::string_view event, std::string payload) override {
    if (event == refused) return unexpected(ShellError{"a window is gone"});
    return FakeApp::emit_all(event, std::move(payload));
  }
  std::string refused;
};

class FatalPaths : public telemetry_test::TelemetryFixtureFor<RefusingApp> {
 protected:
  void SetUp() override {
    TelemetryFixtureFor::SetUp();
    add("monza", "bmw_m4_gt3", 100000, 101000);
    load();
    reader_.statics = static_page(u"monza", u"bmw_m4_gt3");
  }
  // Runs the task as its thread would, counting its pauses; a task still going after
  // `max_cycles` is stopped by an exception of the test's own.
  struct Stop {};
  // The return value is the number of pauses completed before the task ended. Stderr is captured
  // around the run so the panic output can be checked.
  int run_task(int max_cycles = 20) {
    int cycles = 0;
    testing::internal::CaptureStderr();
    try {
      run_telemetry(state_, reader_, [&](std::chrono::milliseconds) {
        // The counter is bumped before the script runs, so cycles == 1 changes the page seen by
        // the second cycle.
        if (++cycles == max_cycles) throw Stop{};
        // A scripted simulator: live from the second cycle, a new best in the fourth.
        if (cycles == 1) reader_.graphics = live(0, 0, 99000);
        if (cycles == 3) reader_.graphics = live(1, 99000, 99500);
      });
    } catch (const Stop&) {
      ADD_FAILURE() << "the task did not end";
    }
    err_ = testing::internal::GetCapturedStderr();
    return cycles;
  }
  void expect_ended_with_records_poisoned() {
    EXPECT_EQ(panic_lines(err_), 1u) << err_;
    EXPECT_TRUE(app_.app_state->records->is_poisoned());
    // new_data is called on the app here and must return false.
    EXPECT_FALSE(new_data(app_, *app_.app_state));
  }

  TelemetryState state_ = fresh_state();
  telemetry_test::ScriptedReader reader_;
  std::string err_;
};

struct RefusedSend {
  const char* event;
  // With the simulator in its menus, goal_data and status fail in the first cycle; graphic fails
  // in the second, once live; new_data and goal_diff fail in the fourth, at the new best.
  int cycles_done;  // pauses before the refused send
};

void PrintTo(const RefusedSend& r, std::ostream* os) {
  *os << r.event;
}

class RefusedSends : public FatalPaths, public testing::WithParamInterface<RefusedSend> {};

TEST_P(RefusedSends, EndTheTaskWithOnePanicLineAndTheListPoisoned) {
  app_.refused = GetParam().event;
  EXPECT_EQ(run_task(), GetParam().cycles_done);
  expect_ended_with_records_poisoned();
  EXPECT_THAT(err_, testing::HasSubstr(std::string("Failed to send ") + GetParam().event));
  // The refused value is not remembered.
  const std::string event = GetParam().event;
  if (event == "status") {
    EXPECT_FALSE(state_.last_status);
  }
  if (event == "graphic") {
    EXPECT_FALSE(state_.last_is_valid_lap);
  }
  if (event == "goal_diff") {
    EXPECT_FALSE(state_.last_goal_diff);
    // The packet id of the failing cycle is not kept either.
    EXPECT_EQ(state_.last_packet_id, 0);
  }
  if (event == "goal_data") {
    EXPECT_FALSE(state_.last_record);
  }
  // The record store goes on working.
  EXPECT_EQ(get_records(app_).size(), 1u);
  EXPECT_TRUE(update_record(app_, "monza", "bmw_m4_gt3", 100000, 100000));
}

INSTANTIATE_TEST_SUITE_P(Events, RefusedSends,
                         testing::Values(RefusedSend{"goal_data", 0}, RefusedSend{"status", 0},
                                         RefusedSend{"graphic", 1}, RefusedSend{"new_data", 3},
                                         RefusedSend{"goal_diff", 3}),
                         [](const auto& info) { return std::string(info.param.event); });

TEST_F(FatalPaths, EverySendRefusedEndsTheTaskInTheFirstCycle) {
  // The first send of the first cycle fails, so the task ends before any pause.
  app_.fail_emits = true;
  EXPECT_EQ(run_task(), 0);
  expect_ended_with_records_poisoned();
  EXPECT_EQ(get_records(app_).size(), 1u);
}

TEST_F(FatalPaths, RefusedNewDataComesAfterTheStore) {
  app_.refused = "new_data";
  run_task();
  // The row holds 99000 even though new_data was refused, so the database write comes before that
  // send.
  EXPECT_THAT(stored_rows(), testing::ElementsAre("1|monza|bmw_m4_gt3|100000|99000"));
}

TEST_F(FatalPaths, FailedUpdateEndsTheTaskAndKeepsTheStoredBest) {
  RawDb(home_.record_file())
      .exec(
          "CREATE TRIGGER refuse BEFORE UPDATE ON record BEGIN SELECT RAISE(ABORT, 'refused "
          "here'); END");
  // The abort happens in the fourth cycle, at the new best, and no new_data follows it.
  EXPECT_EQ(run_task(), 3);
  expect_ended_with_records_poisoned();
  EXPECT_THAT(err_, testing::HasSubstr("refused here"));
  EXPECT_THAT(stored_rows(), testing::ElementsAre("1|monza|bmw_m4_gt3|100000|101000"));
  for (const auto& sent : app_.take_sent())
    EXPECT_NE(sent.event, "new_data");
  // The database lock is not poisoned by a database error, so loads still work.
  EXPECT_FALSE(app_.app_state->db.is_poisoned());
  auto records = get_records(app_);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].best_time, 101000);
}

TEST_F(FatalPaths, UpdateWithoutAConnectionEndsTheTask) {
  **app_.app_state->db.lock() = std::nullopt;
  EXPECT_EQ(run_task(), 3);
  expect_ended_with_records_poisoned();
  EXPECT_THAT(err_, testing::HasSubstr("No database connection"));
}

TEST_F(FatalPaths, PoisonedListEndsTheTaskBeforeReadingAPage) {
  // The guard is still held while the exception unwinds, which leaves the records lock poisoned.
  try {
    auto held = app_.app_state->records->lock();
    throw std::runtime_error("an earlier holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(run_task(), 0);
  EXPECT_EQ(panic_lines(err_), 1u) << err_;
  EXPECT_THAT(err_, testing::HasSubstr("poisoned"));
  // The task stops on the poisoned lock before reading any page or sending anything.
  EXPECT_EQ(reader_.static_reads, 0);
  EXPECT_TRUE(app_.take_sent().empty());
}

TEST_F(FatalPaths, TaskWithoutFailuresKeepsGoing) {
  int cycles = 0;
  try {
    // The exception thrown from the pause callback leaves run_telemetry, and the test catches it.
    run_telemetry(state_, reader_, [&](std::chrono::milliseconds pause) {
      EXPECT_EQ(pause, 90ms);
      // The lock is never held while the task pauses.
      EXPECT_TRUE(app_.app_state->records->lock());
      if (++cycles == 50) throw std::runtime_error("stop");
    });
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(cycles, 50);
  // No holder of the lock failed, so the lock stays usable.
  EXPECT_FALSE(app_.app_state->records->is_poisoned());
}

}  // namespace
}  // namespace corvane
