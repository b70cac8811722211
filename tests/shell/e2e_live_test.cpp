// The overlay driven by real shared memory: the simulator's pages under their
// real names, written by tools/sim-pages, read by the program's telemetry task.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "e2e_fixture.h"
#include "sqlite_util.h"

namespace {

using namespace std::chrono_literals;
using e2e::EndToEnd;
using e2e::Probe;
using e2e::SimulatorPages;
using testing::ElementsAre;

// What the overlay shows: the box's display, the goal box's text and
// background, then the Target, Goal and Best rows (time, and diff where shown).
const char* const kOverlayView =
    "const text = id => document.getElementById(id).textContent; "
    "const goal = document.getElementById('goalDiff'); "
    "return [document.getElementById('corvane-box').style.display, goal.textContent, "
    "goal.style.backgroundColor, text('Target-time'), text('Goal-time'), text('Goal-diff'), "
    "text('Best-time'), text('Best-diff')]";

const char* const kGrey = "rgb(90, 95, 99)";

std::string view(const std::string& display, const std::string& goal_box,
                 const std::string& background, const std::string& target, const std::string& goal,
                 const std::string& goal_diff, const std::string& best,
                 const std::string& best_diff) {
  std::string out = "[";
  for (const std::string* s :
       {&display, &goal_box, &background, &target, &goal, &goal_diff, &best, &best_diff}) {
    if (out.size() > 1) out += ",";
    out += "\"" + *s + "\"";
  }
  return out + "]";
}

// In the pits of Monza, live, on the first packet: no lap yet, so the
// simulator's best is the largest time; the estimate is one second behind the goal.
const std::vector<std::string> kLiveAtMonza{
    "track",  "monza", "car",  "mercedes_amg_gt3_evo", "status",    "2",
    "packet", "1",     "best", "2147483647",           "estimated", "103000",
    "valid",  "1"};

class EndToEndLive : public EndToEnd {
 protected:
  // Target 1:40.000 and best 1:42.345: a margin of 2.35 %, a goal of 2 %, 1:42.000.
  void SetUp() override {
    EndToEnd::SetUp();
    seed_record("monza", "mercedes_amg_gt3_evo", 100000, 102345);
  }
  SimulatorPages sim_;
};

TEST_F(EndToEndLive, ALiveSimulatorBeforeTheStartShowsTheRecordOnceThePageListens) {
  sim_.set(kLiveAtMonza);
  auto app = start(HARNESS_EXE);
  Probe probe(*app);
  ASSERT_TRUE(probe.until_loaded("overlay"));

  // The first cycles ran before the overlay page existed; what they sent still arrives.
  EXPECT_TRUE(probe.until(
      "overlay", kOverlayView,
      view("block", "+1.000", kGrey, "1:40.000", "1:42.000", "+2%", "1:42.345", "+2.35%"), 10s))
      << probe.ask("overlay", kOverlayView) << sim_.show();

  // The next packet: half a second ahead of the goal on a valid lap.
  sim_.set({"packet", "2", "estimated", "101500"});
  EXPECT_TRUE(probe.until(
      "overlay", kOverlayView,
      view("block", "-0.500", "green", "1:40.000", "1:42.000", "+2%", "1:42.345", "+2.35%"), 10s))
      << probe.ask("overlay", kOverlayView) << sim_.show();
}

TEST_F(EndToEndLive, RowsGoLiveFromSharedMemoryAndFollowANewBest) {
  auto app = start(HARNESS_EXE);
  Probe probe(*app);
  ASSERT_TRUE(probe.until_loaded("overlay"));
  ASSERT_TRUE(probe.until_loaded("main"));
  EXPECT_TRUE(probe.until(
      "overlay", kOverlayView,
      view("none", "-", kGrey, "--:--.---", "--:--.---", "+0.00%", "--:--.---", "+0.00%")))
      << "no simulator yet: " << probe.ask("overlay", kOverlayView) << sim_.show();

  sim_.set(kLiveAtMonza);
  EXPECT_TRUE(probe.until(
      "overlay", kOverlayView,
      view("block", "+1.000", kGrey, "1:40.000", "1:42.000", "+2%", "1:42.345", "+2.35%")))
      << probe.ask("overlay", kOverlayView) << sim_.show();

  // The lap ends at 1:41.000, faster than the stored best: stored, with the
  // target as it was, and shown against the goal of the cycle that found it.
  sim_.set({"packet", "2", "best", "101000", "estimated", "101000"});
  EXPECT_TRUE(probe.until(
      "overlay", kOverlayView,
      view("block", "-1.000", "green", "1:40.000", "1:41.000", "+1%", "1:41.000", "+1%")))
      << probe.ask("overlay", kOverlayView) << sim_.show();
  EXPECT_THAT(RawDb(home_.record_file())
                  .rows("SELECT track, car, target_time, best_time FROM record ORDER BY id"),
              ElementsAre("monza|mercedes_amg_gt3_evo|100000|101000"));
  // The main page hears new_data and reloads its table.
  const std::string monza_row =
      "const row = [...document.querySelectorAll('tbody tr')].find(r => "
      "r.querySelector('th').textContent === 'Monza'); "
      "return [...row.querySelectorAll('td')].map(td => td.textContent)";
  EXPECT_TRUE(probe.until("main", monza_row, R"(["1:40.000","1:41.000","1%","Set time"])"))
      << probe.ask("main", monza_row) << sim_.show();

  // Back to the menus: the box goes.
  sim_.set({"status", "0"});
  EXPECT_TRUE(probe.until("overlay", "return document.getElementById('corvane-box').style.display",
                          "\"none\""));
}

// Where the overlay's web view stands and what it shows: its size, where the
// box stands in the view, and where in the window the page lays the box out.
const char* const kOverlayGeometry =
    "const b = document.getElementById('corvane-box').getBoundingClientRect(); "
    "const r = document.documentElement.getBoundingClientRect(); "
    "const best = document.getElementById('Best-block').getBoundingClientRect(); "
    "return {view: [innerWidth, innerHeight], box_in_view: [b.left, b.top], "
    "box_in_window: [b.left - r.left, b.top - r.top], drawn_height: best.bottom - b.top}";

// In edit mode: the box and the panel in the view, and the view no larger
// than the two with the room the shell leaves around them (8 px a side).
const char* const kEditGeometry =
    "const inside = (e) => { const r = e.getBoundingClientRect(); return r.left >= 0 && "
    "r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight; }; "
    "const box = document.getElementById('corvane-box'), "
    "panel = document.getElementById('action-buttons'); "
    "const b = box.getBoundingClientRect(), p = panel.getBoundingClientRect(); "
    "const w = Math.max(b.right, p.right) - Math.min(b.left, p.left), "
    "h = Math.max(b.bottom, p.bottom) - Math.min(b.top, p.top); "
    "return {inside: inside(box) && inside(panel), "
    "small: innerWidth <= Math.ceil(w) + 16 && innerHeight <= Math.ceil(h) + 16}";

TEST_F(EndToEndLive, TheViewCoversTheBoxWhileLiveAndTheBoxWithItsPanelInEditMode) {
  sim_.set(kLiveAtMonza);
  auto app = start(HARNESS_EXE);
  Probe probe(*app);
  ASSERT_TRUE(probe.until_loaded("overlay"));
  ASSERT_TRUE(probe.until_loaded("main"));
  auto geometry = [&] {
    std::string answer = probe.ask("overlay", kOverlayGeometry);
    return nlohmann::json::parse(answer, nullptr, false);
  };
  // The box's border box, but for the margin below its last row, which draws nothing.
  auto shows_only_the_box = [&](const nlohmann::json& g) {
    return g.is_object() && g["view"] == nlohmann::json{279, g["drawn_height"]} &&
           g["box_in_view"] == nlohmann::json{0, 0} &&
           g["box_in_window"] == nlohmann::json{1280 / 2 - 279, 0};
  };
  EXPECT_TRUE(eventually([&] { return shows_only_the_box(geometry()); }))
      << probe.ask("overlay", kOverlayGeometry);

  probe.ask("main", "return await window.__CORVANE__.invoke('edit_mode', {value: true})");
  EXPECT_TRUE(probe.until("overlay", kEditGeometry, R"({"inside":true,"small":true})"))
      << probe.ask("overlay", kOverlayGeometry);

  probe.ask("overlay", "return await window.__CORVANE__.invoke('edit_mode', {value: false})");
  EXPECT_TRUE(eventually([&] { return shows_only_the_box(geometry()); }))
      << probe.ask("overlay", kOverlayGeometry);
}

}  // namespace
