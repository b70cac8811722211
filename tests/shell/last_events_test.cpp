/*
 * Tests LastEvents, which records events as they are sent and, through again(), gives a shortened
 * history to replay to a page. It also tests RestartBudget. The table test fixes the replay rule:
 * each name's last sending is kept, along with whatever sending of another name stood before it,
 * and all of them are kept in the order sent. A randomized telemetry run feeds every event bound
 * for the overlay both to LastEvents and to a model of the overlay page. After each cycle, a fresh
 * page that hears only the replay must equal it. The last test checks when RestartBudget refuses a
 * restart.
 */
#include "last_events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "cycle_support.h"
#include "restart_budget.h"
#include "telemetry.h"

namespace corvane::shell {

void PrintTo(const LastEvents::Event& e, std::ostream* os) {
  *os << e.name << ":" << e.payload;
}

namespace {

using Events = std::vector<LastEvents::Event>;

// Feeds the events to a fresh LastEvents in order and returns what it would replay.
Events again_after(const Events& sent) {
  LastEvents last;
  for (const auto& e : sent)
    last.sent(e.name, e.payload);
  return last.again();
}

TEST(LastEvents, GivesTheLastOfEachEventAfterWhatStoodBeforeItInTheOrderSent) {
  struct Case {
    const char* what;
    Events sent;
    Events again;
  };
  // For example, given status 2, goal_diff 1, goal_diff 2, status 0, the last ones are goal_diff 2
  // and status 0. Status 2 stood when goal_diff 2 was sent, so it is kept, while goal_diff 1 stood
  // at no last sending and is dropped.
  const Case cases[] = {
      {"nothing sent", {}, {}},
      {"one event sent again and again", {{"a", "1"}, {"a", "2"}, {"a", "3"}}, {{"a", "3"}}},
      {"events of three names",
       {{"status", "2"}, {"goal_data", "{}"}, {"goal_diff", "5"}},
       {{"status", "2"}, {"goal_data", "{}"}, {"goal_diff", "5"}}},
      {"the last one of a name after another's, and what stood before it",
       {{"status", "2"}, {"goal_diff", "1"}, {"goal_diff", "2"}, {"status", "0"}},
       {{"status", "2"}, {"goal_diff", "2"}, {"status", "0"}}},
      {"what stood when the last one of another name was sent",
       {{"graphic", "false"}, {"goal_diff", "-532"}, {"graphic", "true"}},
       {{"graphic", "false"}, {"goal_diff", "-532"}, {"graphic", "true"}}},
      {"only what stood at the last ones",
       {{"graphic", "false"},
        {"goal_diff", "1"},
        {"graphic", "true"},
        {"goal_diff", "2"},
        {"graphic", "false"},
        {"goal_diff", "3"}},
       {{"goal_diff", "2"}, {"graphic", "false"}, {"goal_diff", "3"}}},
      {"a payload sent again is given in both places",
       {{"status", "0"}, {"edit_mode", "true"}, {"status", "0"}},
       {{"status", "0"}, {"edit_mode", "true"}, {"status", "0"}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(again_after(c.sent), c.again) << c.what;
}

// What the overlay page shows, as it handles each of its events.
struct OverlayPage {
  // The defaults are the page before it hears any event.
  int status = 0;
  bool edit_mode = false;
  bool lap_valid = true;
  std::string box = "-", rows = "--";
  void hear(const LastEvents::Event& e) {
    // A payload that is not JSON makes parse throw, which fails the test.
    const auto payload = nlohmann::json::parse(e.payload);
    if (e.name == "status") status = payload.get<int>();
    if (e.name == "edit_mode") edit_mode = payload.get<bool>();
    if (e.name == "graphic") lap_valid = payload.at("is_valid_lap").get<bool>();
    // The box depends on lap_valid at the moment goal_diff arrives, so a replay must give the
    // graphic that stood before it. For example, 5 with a valid lap gives "5 grey white", and -3
    // with an invalid lap gives "-3 grey red".
    if (e.name == "goal_diff") {
      const int d = payload.get<int>();
      box = std::to_string(d) + (d > 0 || !lap_valid ? " grey" : " green") +
            (lap_valid ? " white" : " red");
    }
    if (e.name == "goal_data") {
      // A nonzero target_time forces status to 2, so the order of status and goal_data changes the
      // page.
      if (payload.at("target_time").get<int>() != 0) status = 2;
      rows = e.payload;
    }
  }
  bool shown() const { return status == 2 || edit_mode; }
  // Defaulted equality compares every field, so the replayed page must match in all of them.
  bool operator==(const OverlayPage&) const = default;
};

void PrintTo(const OverlayPage& p, std::ostream* os) {
  *os << "{status " << p.status << ", edit " << p.edit_mode << ", lap " << p.lap_valid << ", box "
      << p.box << ", rows " << p.rows << "}";
}

// The telemetry cycle against a simulator that changes at random, and edit
// mode going on and off as its command sends it: after every cycle a page
// given again what the overlay was sent shows what the whole of it showed.
class LastEventsOfTheTelemetry : public telemetry_test::TelemetryFixture {};

TEST_F(LastEventsOfTheTelemetry, LeaveTheOverlayPageAsEverythingSentLeftIt) {
  using telemetry_test::live;
  using telemetry_test::static_page;
  add("monza", "mercedes_amg_gt3_evo", 100000, 102345);
  add("spa", "mercedes_amg_gt3_evo", 140000, std::nullopt);
  load();
  corvane::TelemetryState state = fresh_state();
  telemetry_test::ScriptedReader reader;
  LastEvents last;
  OverlayPage whole;
  std::vector<std::string> heard;
  auto send = [&](const std::string& name, const std::string& payload) {
    heard.push_back(name + ":" + payload);
    last.sent(name, payload);
    whole.hear({name, payload});
  };
  // The fixed seed makes every run identical, so a failure at a given cycle repeats.
  std::mt19937 random(27);
  const std::u16string tracks[] = {u"monza", u"spa", u"imola", u""};
  int32_t packet = 0, best = 103000;
  size_t seen = 0;
  for (int cycle = 0; cycle < 400; ++cycle) {
    // One cycle in eight gets a new static page, with a track picked from four values, the empty
    // one included.
    if (random() % 8 == 0)
      reader.statics = static_page(tracks[random() % 4], u"mercedes_amg_gt3_evo");
    // One cycle in six clears the graphics. Otherwise, graphics that exist, or one time in three
    // when none do, are rebuilt with an offset in [97500, 102499] and a last flag that is zero one
    // time in four.
    if (random() % 6 == 0) {
      reader.graphics.reset();
    } else if (reader.graphics || random() % 3 == 0) {
      if (random() % 2 == 0) ++packet;
      if (random() % 20 == 0) best -= 100;
      reader.graphics = live(packet, best, 100000 + static_cast<int32_t>(random() % 5000) - 2500,
                             static_cast<uint8_t>(random() % 4 != 0));
    }
    corvane::telemetry_cycle(state, reader);
    // seen carries over between cycles, so only what this cycle sent is handed on, and only
    // messages to the overlay or to "*" reach the page.
    for (; seen < app_.sent.size(); ++seen) {
      const auto& s = app_.sent[seen];
      if (s.target == "overlay" || s.target == "*") send(s.event, s.payload);
    }
    if (random() % 25 == 0) send("edit_mode", random() % 2 == 0 ? "true" : "false");
    // A fresh page that hears only the replay must equal the page that heard everything.
    OverlayPage again;
    for (const auto& event : last.again())
      again.hear(event);
    ASSERT_EQ(again, whole) << "after cycle " << cycle << ": " << testing::PrintToString(heard);
  }
  // The run went through what the page shows: live and not, a lap valid and not.
  EXPECT_GT(std::count(heard.begin(), heard.end(), "status:2"), 3);
  // These counts make sure the seed really reached both status values and an invalid lap, so the
  // comparison was not tested only on a page that never changed.
  EXPECT_GT(std::count(heard.begin(), heard.end(), "status:0"), 3);
  EXPECT_GT(std::count(heard.begin(), heard.end(), R"(graphic:{"is_valid_lap":false})"), 3);
}

TEST(RestartBudget, RefusesTheFifthEndWithinTenSecondsAndEveryEndAfterIt) {
  using namespace std::chrono_literals;
  struct Case {
    const char* what;
    std::vector<std::chrono::milliseconds> ends;
    std::vector<bool> started;
  };
  // With five ends allowed in ten seconds, ends at 0, 1, 2, 3 and 10 s put five in the window,
  // edge included, so the fifth is refused. Moving it to 10.001 s lets it through. The last case
  // shows that a refusal lasts, since an end 60 s later is still refused.
  const Case cases[] = {
      {"four at once", {0ms, 0ms, 0ms, 0ms}, {true, true, true, true}},
      {"five at once", {0ms, 0ms, 0ms, 0ms, 0ms}, {true, true, true, true, false}},
      {"five within ten seconds, the last at the edge",
       {0ms, 1s, 2s, 3s, 10s},
       {true, true, true, true, false}},
      {"five over a little more than ten seconds",
       {0ms, 1s, 2s, 3s, 10001ms},
       {true, true, true, true, true}},
      {"three seconds apart, for long",
       {0s, 3s, 6s, 9s, 12s, 15s, 18s, 21s},
       {true, true, true, true, true, true, true, true}},
      {"refused for good", {0ms, 1ms, 2ms, 3ms, 4ms, 60s}, {true, true, true, true, false, false}},
  };
  for (const Case& c : cases) {
    // A new budget for each case, so no ends carry over from one case to the next.
    RestartBudget budget(5, 10s);
    // ended takes its time as an argument, so every end is an offset from one now() and the test
    // never waits.
    const auto start = RestartBudget::Clock::now();
    std::vector<bool> started;
    for (auto at : c.ends)
      started.push_back(budget.ended(start + at));
    EXPECT_EQ(started, c.started) << c.what;
  }
}

}  // namespace
}  // namespace corvane::shell
