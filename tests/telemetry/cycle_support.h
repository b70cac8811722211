#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "fake_shell.h"
#include "page_builders.h"
#include "sqlite_util.h"
#include "telemetry.h"
#include "temp_home.h"

// What the cycle tests share; nothing here needs a published page, so both the Linux and the
// Windows builds run them.
namespace telemetry_test {

// Hands out whatever the test put in for the next cycle.
class ScriptedReader : public corvane::PageReader {
 public:
  std::optional<corvane::StaticPage> read_static() override {
    ++static_reads;
    return statics;
  }
  std::optional<corvane::GraphicsPage> read_graphics() override {
    ++graphics_reads;
    return graphics;
  }
  std::optional<corvane::StaticPage> statics = static_page(u"", u"");
  std::optional<corvane::GraphicsPage> graphics;
  int static_reads = 0;
  int graphics_reads = 0;
};

// A record file in a temporary home, its connection in the fake's AppState, and the telemetry
// state on the same shared record list.
template <class App = FakeApp>
class TelemetryFixtureFor : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(app_.store_connection()); }

  void add(std::string_view track, std::string_view car, int32_t target,
           std::optional<int32_t> best) {
    auto inserted = corvane::with_connection(app_, [&](corvane::Connection& c) {
      return corvane::insert_record(track, car, target, best.value_or(0), c);
    });
    ASSERT_TRUE(inserted);
    if (!best) {
      RawDb db(home_.record_file());
      db.exec("UPDATE record SET best_time = NULL WHERE id = (SELECT max(id) FROM record)");
    }
  }

  // The list as the setup hook fills it.
  void load() {
    auto records = app_.app_state->records->lock();
    ASSERT_TRUE(records);
    **records = corvane::get_records(app_);
  }

  corvane::TelemetryState fresh_state() {
    corvane::TelemetryState state;
    state.app = &app_;
    state.records = app_.app_state->records;
    return state;
  }

  std::vector<std::string> stored_rows() {
    RawDb db(home_.record_file());
    return db.rows("SELECT id, track, car, target_time, best_time FROM record ORDER BY id");
  }

  TempHome home_;
  App app_;
};

using TelemetryFixture = TelemetryFixtureFor<>;

inline FakeApp::Sent to_overlay(std::string event, std::string payload) {
  return {"overlay", std::move(event), std::move(payload)};
}
inline FakeApp::Sent status_sent(int value) {
  return to_overlay("status", std::to_string(value));
}
inline FakeApp::Sent graphic_sent(bool valid) {
  return to_overlay("graphic", valid ? R"({"is_valid_lap":true})" : R"({"is_valid_lap":false})");
}
inline FakeApp::Sent goal_diff_sent(int32_t diff) {
  return to_overlay("goal_diff", std::to_string(diff));
}
inline FakeApp::Sent new_data_sent(int32_t best) {
  return {"*", "new_data", std::to_string(best)};
}
inline const char* const kEmptyRecordJson =
    R"({"id":0,"track":"","target_time":0,"best_time":null,"car":"","target_diff_percent":null,"goal_percent":null,"goal_time":null})";
inline FakeApp::Sent empty_goal_sent() {
  return to_overlay("goal_data", kEmptyRecordJson);
}
inline FakeApp::Sent goal_sent(const corvane::Record& record) {
  std::string json;
  corvane::serialize_record_json(record, json);
  return to_overlay("goal_data", json);
}

}  // namespace telemetry_test

inline std::ostream& operator<<(std::ostream& os, const FakeApp::Sent& s) {
  return os << s.target << " " << s.event << " " << s.payload;
}
