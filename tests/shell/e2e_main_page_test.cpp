// The main page through the real bridge: what the record list looks like when
// it reaches the page, and what the editor writes into the record file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "sqlite_util.h"

namespace {

using namespace std::chrono_literals;
using e2e::EndToEnd;
using e2e::Probe;
using testing::ElementsAre;

// A script that finds the table row of the track shown as `name` (as `row`)
// and then runs `body`.
std::string in_row(const std::string& name, const std::string& body) {
  return "const row = [...document.querySelectorAll('tbody tr')].find(r => "
         "r.querySelector('th').textContent === '" +
         name + "'); " + body;
}

// The texts of the row's cells after the track's name.
std::string row_cells(const std::string& name) {
  return in_row(name, "return [...row.querySelectorAll('td')].map(td => td.textContent)");
}

class EndToEndMainPage : public EndToEnd {
 protected:
  // How often the command has been answered so far.
  static int calls(Child& app, const std::string& command) {
    const std::string mark = "@command " + command + " ok\n";
    const std::string& out = app.out();
    int n = 0;
    for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1))
      ++n;
    return n;
  }

  std::vector<std::string> stored() {
    RawDb db(home_.record_file());
    return db.rows("SELECT track, car, target_time, best_time FROM record ORDER BY id");
  }

  // Opens the row's editor once the row's target cell shows `target_shown`
  // (the records have arrived).
  void open_editor(Probe& probe, const std::string& name, const std::string& target_shown) {
    const std::string target_cell = in_row(name, "return row.querySelector('td').textContent");
    ASSERT_TRUE(probe.until("main", target_cell, "\"" + target_shown + "\""))
        << probe.ask("main", row_cells(name));
    ASSERT_EQ(probe.ask("main", in_row(name,
                                       "[...row.querySelectorAll('button')].find(b => "
                                       "b.textContent === 'Set time').click(); return true")),
              "true");
    ASSERT_TRUE(probe.until("main", "return !!document.querySelector('input[name=\"targetTime\"]')",
                            "true"));
  }

  // Types `text` into the target field as a user's input reaches the mask.
  std::string type_target(Probe& probe, const std::string& text) {
    return probe.ask("main",
                     "const input = document.querySelector('input[name=\"targetTime\"]'); "
                     "input.focus(); input.value = '" +
                         text +
                         "'; input.setSelectionRange(8, 8); "
                         "input.dispatchEvent(new Event('input', {bubbles: true})); "
                         "return input.value");
  }

  // Presses the row's save button; true once the editor has closed.
  bool save(Probe& probe, const std::string& name) {
    probe.ask("main",
              in_row(name, "row.querySelector('button[aria-label=\"save\"]').click(); return 1"));
    return probe.until("main", in_row(name, "return row.querySelector('input') === null"), "true");
  }
};

TEST_F(EndToEndMainPage, RecordsReachThePageInTheDesktopSidesKeyOrderWithTheirNumbersAsWritten) {
  seed_record("monza", "mercedes_amg_gt3_evo", 100000, 102345);  // 2.35 %, goal 2 %
  seed_record("spa", "bmw_m4_gt3", 100000, 99996);               // -0 % both
  {
    RawDb db(home_.record_file());
    db.exec(
        "INSERT INTO record (track, target_time, best_time, car) "
        "VALUES ('nürburgring \"gp\" \\', 2147483647, NULL, 'bmw_m4_gt3')");
  }
  seed_record("zolder", "bmw_m4_gt3", 0, 5000);  // percentages not finite
  auto app = start(HARNESS_EXE);
  Probe probe(*app);
  ASSERT_TRUE(probe.until_loaded("main"));

  const std::string keys =
      R"("best_time,car,goal_percent,goal_time,id,target_diff_percent,target_time,track")";
  EXPECT_EQ(probe.ask("main",
                      "return (await window.__CORVANE__.invoke('get_records'))"
                      ".map(r => Object.keys(r).join(','))"),
            "[" + keys + "," + keys + "," + keys + "," + keys + "]");
  // The page's own text of each record (which writes -0 as 0).
  EXPECT_EQ(probe.ask("main",
                      "return (await window.__CORVANE__.invoke('get_records')).map(r => "
                      "JSON.stringify(r))"),
            "["
            R"("{\"best_time\":102345,\"car\":\"mercedes_amg_gt3_evo\",\"goal_percent\":2,)"
            R"(\"goal_time\":102000,\"id\":1,\"target_diff_percent\":2.3499999046325684,)"
            R"(\"target_time\":100000,\"track\":\"monza\"}",)"
            R"("{\"best_time\":99996,\"car\":\"bmw_m4_gt3\",\"goal_percent\":0,)"
            R"(\"goal_time\":100000,\"id\":2,\"target_diff_percent\":0,)"
            R"(\"target_time\":100000,\"track\":\"spa\"}",)"
            R"("{\"best_time\":null,\"car\":\"bmw_m4_gt3\",\"goal_percent\":null,)"
            R"(\"goal_time\":null,\"id\":3,\"target_diff_percent\":null,)"
            R"(\"target_time\":2147483647,\"track\":\"nürburgring \\\"gp\\\" \\\\\"}",)"
            R"("{\"best_time\":5000,\"car\":\"bmw_m4_gt3\",\"goal_percent\":null,)"
            R"(\"goal_time\":0,\"id\":4,\"target_diff_percent\":null,)"
            R"(\"target_time\":0,\"track\":\"zolder\"}")"
            "]");
  // Negative zero stays negative, and only where the desktop side wrote it.
  EXPECT_EQ(probe.ask("main",
                      "return (await window.__CORVANE__.invoke('get_records')).map(r => "
                      "[Object.is(r.target_diff_percent, -0), Object.is(r.goal_percent, -0)])"),
            "[[false,false],[true,true],[false,false],[false,false]]");
}

// Stored times that the editor's mask cannot show, saved with both fields left alone.
struct UntouchedCase {
  const char* name;  // the row's track as the table shows it
  const char* track;
  int target;
  int best;
  const char* target_shown;  // in the row, before the editor opens
};

TEST_F(EndToEndMainPage, SavingWithoutTouchingAFieldKeepsTheStoredTimesExactly) {
  const std::vector<UntouchedCase> cases{
      {"Monza", "monza", 700000, 2147483647, "11:40.000"},
      {"Imola", "imola", 640000, -1, "10:40.000"},
  };
  for (const auto& c : cases)
    seed_record(c.track, "mercedes_amg_gt3_evo", c.target, c.best);  // the page's default car
  auto app = start(HARNESS_EXE);
  Probe probe(*app);
  ASSERT_TRUE(probe.until_loaded("main"));

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_editor(probe, c.name, c.target_shown);
    EXPECT_TRUE(save(probe, c.name));
  }
  EXPECT_EQ(calls(*app, "update_record"), 2);
  EXPECT_THAT(stored(), ElementsAre("monza|mercedes_amg_gt3_evo|700000|2147483647",
                                    "imola|mercedes_amg_gt3_evo|640000|-1"));
}

TEST_F(EndToEndMainPage, ASaveLandsInTheRecordFileAndShowsInTheTable) {
  seed_record("monza", "mercedes_amg_gt3_evo", 100000, 102345);
  auto app = start(HARNESS_EXE);
  Probe probe(*app);
  ASSERT_TRUE(probe.until_loaded("main"));

  // A stored pair: the typed target replaces the stored one, the untouched best stays.
  EXPECT_TRUE(
      probe.until("main", row_cells("Monza"), R"(["1:40.000","1:42.345","2.35%","Set time"])"));
  open_editor(probe, "Monza", "1:40.000");
  EXPECT_EQ(type_target(probe, "1:41.500"), "\"1:41.500\"");
  ASSERT_TRUE(save(probe, "Monza"));
  EXPECT_EQ(calls(*app, "update_record"), 1);
  EXPECT_EQ(probe.ask("main", row_cells("Monza")), R"(["1:41.500","1:42.345","0.83%","Set time"])");

  // A pair the file does not hold: added, with the untouched best as no best yet.
  open_editor(probe, "Imola", "-");
  EXPECT_EQ(type_target(probe, "1:50.000"), "\"1:50.000\"");
  ASSERT_TRUE(save(probe, "Imola"));
  EXPECT_EQ(calls(*app, "add_record"), 1);
  EXPECT_EQ(probe.ask("main", row_cells("Imola")), R"(["1:50.000","-","","Set time"])");

  EXPECT_THAT(stored(), ElementsAre("monza|mercedes_amg_gt3_evo|101500|102345",
                                    "imola|mercedes_amg_gt3_evo|110000|0"));
}

}  // namespace
