#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "commands.h"
#include "fake_shell.h"
#include "sim_page_writer.h"
#include "sim_pages.h"
#include "sqlite_util.h"
#include "telemetry.h"
#include "temp_home.h"

namespace telemetry_test {

// Page names of this process alone, so parallel test runs never share a page.
inline std::string unique_page_name(std::string_view role) {
  static std::atomic<int> counter{0};
  return "Local\\corvane-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
         "-" + std::string(role);
}

inline size_t open_descriptor_count() {
  size_t count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
  }
  return count;  // includes the descriptor of the listing itself, the same every time
}

// A page name whose page is removed when the object goes, however the test ends.
struct OwnedPageName {
  explicit OwnedPageName(std::string_view role) : name(unique_page_name(role)) {}
  ~OwnedPageName() { corvane::simtool::remove_page(name); }
  OwnedPageName(const OwnedPageName&) = delete;
  OwnedPageName& operator=(const OwnedPageName&) = delete;
  operator std::string_view() const { return name; }
  std::string name;
};

// Both pages published under the given names, removed again when the object goes.
class PublishedPages {
 public:
  PublishedPages(std::string static_name, std::string graphics_name)
      : static_name_(std::move(static_name)),
        graphics_name_(std::move(graphics_name)),
        statics(static_name_, corvane::kStaticPageSize),
        graphics(graphics_name_, corvane::kGraphicsPageSize) {}
  PublishedPages() : PublishedPages(unique_page_name("static"), unique_page_name("graphics")) {}
  ~PublishedPages() {
    corvane::simtool::remove_page(static_name_);
    corvane::simtool::remove_page(graphics_name_);
  }
  PublishedPages(const PublishedPages&) = delete;
  PublishedPages& operator=(const PublishedPages&) = delete;

  const std::string& static_name() const { return static_name_; }
  const std::string& graphics_name() const { return graphics_name_; }

  void set_pair(std::string_view track, std::string_view car) {
    statics.set_text(corvane::sim_offset::kTrack, track);
    statics.set_text(corvane::sim_offset::kCarModel, car);
  }
  void set_live(int32_t packet, int32_t best, int32_t estimated, int32_t valid = 1) {
    graphics.set_int(corvane::sim_offset::kStatus, corvane::kLiveStatus);
    graphics.set_int(corvane::sim_offset::kPacketId, packet);
    graphics.set_int(corvane::sim_offset::kBestTime, best);
    graphics.set_int(corvane::sim_offset::kEstimatedLapTime, estimated);
    graphics.set_int(corvane::sim_offset::kIsValidLap, valid);
  }

 private:
  std::string static_name_;
  std::string graphics_name_;

 public:
  corvane::simtool::PageWriter statics;
  corvane::simtool::PageWriter graphics;
};

// A static page that carries the two texts as UTF-16 units.
inline corvane::StaticPage static_page(std::u16string_view track, std::u16string_view car) {
  corvane::StaticPage page;
  auto put = [&](size_t offset, std::u16string_view text) {
    for (size_t i = 0; i < text.size() && i < corvane::kSimStringUnits; ++i) {
      uint16_t unit = text[i];
      std::memcpy(page.bytes.data() + offset + 2 * i, &unit, 2);
    }
  };
  put(corvane::sim_offset::kTrack, track);
  put(corvane::sim_offset::kCarModel, car);
  return page;
}

inline corvane::GraphicsPage live(int32_t packet, int32_t best = 0, int32_t estimated = 0,
                                  uint8_t valid = 1) {
  return {packet, corvane::kLiveStatus, best, estimated, valid};
}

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
  void SetUp() override {
    corvane::init_database();
    auto connection = corvane::open_connection();
    ASSERT_TRUE(connection);
    auto db = app_.app_state->db.lock();
    ASSERT_TRUE(db);
    **db = std::move(connection).value();
  }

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
