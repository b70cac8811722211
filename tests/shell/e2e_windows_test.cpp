// What outlasts a run and what leaves the windows: the overlay's kept place
// across a restart, windows a page tries to open, and links handed to the
// system's handler.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e_fixture.h"
#include "sqlite_util.h"

namespace {

using namespace std::chrono_literals;
using e2e::EndToEnd;
using e2e::kMainTitle;
using e2e::kOverlayTitle;
using e2e::Probe;

const char* const kBoxPlace =
    "const box = document.getElementById('corvane-box'); return [box.style.left, box.style.top]";

TEST_F(EndToEnd, APlaceKeptInEditModeIsWhereTheBoxStandsAfterARestart) {
  {
    auto app = start(HARNESS_EXE);
    Probe probe(*app);
    ASSERT_TRUE(probe.until_loaded("overlay"));
    ASSERT_TRUE(probe.until_loaded("main"));
    EXPECT_EQ(probe.ask("overlay", kBoxPlace), R"js(["calc(50% - 279px)","0px"])js");

    // The main page's settings button puts the overlay into edit mode.
    probe.ask("main",
              "document.querySelector('button[aria-label=\"settings\"]').click(); return 1");
    ASSERT_TRUE(probe.until(
        "overlay", "return document.getElementById('action-buttons').style.display", "\"flex\""));

    // Grab the box 10 px into its corner and drop it with that corner at (300, 200).
    EXPECT_EQ(
        probe.ask("overlay",
                  "const box = document.getElementById('corvane-box'); "
                  "const r = box.getBoundingClientRect(); "
                  "const at = (x, y) => ({bubbles: true, clientX: x, clientY: y}); "
                  "box.dispatchEvent(new MouseEvent('mousedown', at(r.left + 10, r.top + 10))); "
                  "document.dispatchEvent(new MouseEvent('mousemove', at(200, 120))); "
                  "document.dispatchEvent(new MouseEvent('mousemove', at(310, 210))); "
                  "document.dispatchEvent(new MouseEvent('mouseup', at(310, 210))); "
                  "return [box.style.left, box.style.top]"),
        R"(["300px","200px"])");
    probe.ask("overlay",
              "document.querySelector('#action-buttons button[aria-label=\"keep\"]').click(); "
              "return 1");
    EXPECT_TRUE(probe.until(
        "overlay", "return document.getElementById('action-buttons').style.display", "\"none\""));
    EXPECT_EQ(probe.ask("overlay",
                        "return [localStorage.getItem('corvane-x'), "
                        "localStorage.getItem('corvane-y')]"),
              R"(["300","200"])");

    x_->run(std::string("wmctrl -F -c '") + kMainTitle + "'");
    auto code = app->wait(15s);
    ASSERT_TRUE(code) << "still running after the close request";
    EXPECT_EQ(*code, 0) << app->err();
  }
  ASSERT_TRUE(eventually([&] { return x_->window(kOverlayTitle).empty(); }));

  auto app = start(HARNESS_EXE);
  Probe probe(*app);
  ASSERT_TRUE(probe.until_loaded("overlay"));
  EXPECT_TRUE(probe.until("overlay", kBoxPlace, R"(["300px","200px"])"))
      << probe.ask("overlay", kBoxPlace);
}

}  // namespace
