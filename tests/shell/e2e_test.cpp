// The real program, and the same start with a probe (shell_harness), on a
// private Xvfb display with openbox, each start with its own temporary HOME.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "e2e_fixture.h"

// The rectangles of a window's input shape: 0 when every click passes through.
int input_rectangles(const std::string& display, const std::string& window);

namespace {

using namespace std::chrono_literals;
using e2e::EndToEnd;
using e2e::kMainTitle;
using e2e::kOverlayTitle;
using e2e::Probe;
using testing::HasSubstr;
using testing::StartsWith;

// The real program rather than the harness: it must create its record file, show both windows, and
// then end with exit code 0 within 15 s of a close request sent through the window manager.
TEST_F(EndToEnd, StartsWithBothWindowsAndACloseRequestEndsItWithZero) {
  auto app = start(CORVANE_EXE);
  // Waiting for the record file first means a start that fails early shows its stderr here instead
  // of timing out on the window lookups.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(home_.record_file()); }))
      << app->err();
  ASSERT_TRUE(eventually([&] { return both_windows_shown(); })) << app->err();

  std::string main = x_->window(kMainTitle);
  std::string overlay = x_->window(kOverlayTitle);
  // Both sizes come from xwininfo on the main window found by its exact title.
  EXPECT_THAT(x_->run("xwininfo -id " + main), HasSubstr("Width: 800"));
  EXPECT_THAT(x_->run("xwininfo -id " + main), HasSubstr("Height: 600"));
  // The default icon reaches the main window, which keeps every window function.
  EXPECT_THAT(x_->run("xprop -id " + main + " _NET_WM_ICON"), HasSubstr("Icon (32 x 32)"));
  // Each listed action must appear in the manager's allowed actions, so the main window stays
  // resizable, maximizable, minimizable and closable.
  std::string actions = x_->run("xprop -id " + main + " _NET_WM_ALLOWED_ACTIONS");
  for (const char* action : {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                             "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE"}) {
    EXPECT_THAT(actions, HasSubstr(action));
  }
  EXPECT_THAT(x_->run("xprop -id " + main + " _NET_WM_STATE"),
              testing::Not(HasSubstr("_NET_WM_STATE_ABOVE")));
  // xprop prints "not found" when the property is absent: the main window sets no Motif hints.
  EXPECT_THAT(x_->run("xprop -id " + main + " _MOTIF_WM_HINTS"), HasSubstr("not found"));
  // The overlay: an RGBA window over the whole screen, that no manager frames
  // and that lets every click through.
  std::string info = x_->run("xwininfo -all -id " + overlay);
  EXPECT_THAT(info, HasSubstr("Depth: 32"));
  EXPECT_THAT(info, HasSubstr("Absolute upper-left X:  0"));
  EXPECT_THAT(info, HasSubstr("Absolute upper-left Y:  0"));
  // The overlay is expected to match the suite's 1280 by 800 screen, starting at the origin.
  EXPECT_THAT(info, HasSubstr("Width: 1280"));
  EXPECT_THAT(info, HasSubstr("Height: 800"));
  EXPECT_THAT(info, HasSubstr("Override Redirect State: yes"));
  // Zero rectangles means an empty input shape, so clicks pass through the overlay; the main
  // window must report more than zero, which shows the count is not simply always zero.
  EXPECT_EQ(input_rectangles(x_->display(), overlay), 0);
  EXPECT_GT(input_rectangles(x_->display(), main), 0);
  EXPECT_TRUE(std::filesystem::is_directory(home_.home() / ".local/share/com.corvane"));

  // -F makes -c match the title exactly, so only the main window gets the close request.
  x_->run(std::string("wmctrl -F -c '") + kMainTitle + "'");
  auto code = app->wait(15s);
  ASSERT_TRUE(code) << "still running after the close request";
  EXPECT_EQ(*code, 0) << app->err();
}

// 4096 'x' bytes where the record file belongs cannot be opened as a database, so the start must
// fail with code 101 and exactly one panic line.
TEST_F(EndToEnd, AnUnusableRecordFileGivesOnePanicLineAndExitCode101) {
  std::filesystem::create_directories(home_.record_file().parent_path());
  std::ofstream(home_.record_file()) << std::string(4096, 'x');
  auto app = start(CORVANE_EXE);
  auto code = app->wait(30s);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 101) << app->err();
  std::istringstream lines(app->err());
  std::string line;
  int panic_lines = 0;
  while (std::getline(lines, line)) {
    // Counting any line that mentions "Panic: " and then requiring it at the start catches both a
    // second report and a prefixed one.
    if (line.find("Panic: ") != std::string::npos) {
      ++panic_lines;
      EXPECT_THAT(line, StartsWith("Panic: "));
    }
  }
  EXPECT_EQ(panic_lines, 1) << app->err();
}

TEST_F(EndToEnd, MainPageLoadsFromTheEmbeddedAssetsAndItsCallIsAnswered) {
  seed_record("monza", "mercedes_amg_gt3_evo", 107123, 108456);
  auto app = start(HARNESS_EXE);
  Probe probe(*app);
  // The harness logs "@command get_records ok" once the page's first bridge call is answered; the
  // page is probed only after that.
  ASSERT_TRUE(eventually([&] {
    return app->out().find("@command get_records ok") != std::string::npos;
  })) << app->out()
      << app->err();
  // The seeded target of 107123 ms shows as 1:47.123, since 107 s is 1 minute 47 seconds.
  EXPECT_TRUE(probe.until("main", "return document.body.innerText.includes('1:47.123')", "true"))
      << probe.ask("main", "return document.body.innerText");
  EXPECT_EQ(probe.ask("main", "return [location.href, document.title]"),
            "[\"corvane://localhost/index.html\",\"Tarnel Corvane - ACC\"]");
  EXPECT_EQ(probe.ask("main",
                      "return [...document.scripts].every(s => s.src.startsWith("
                      "'corvane://localhost/assets/'))"),
            "true");
  EXPECT_EQ(probe.ask("main", "return (await window.__CORVANE__.invoke('get_records'))[0].track"),
            "\"monza\"");
  // An unknown command rejects its promise, and catch turns the rejection into the answer.
  EXPECT_THAT(
      probe.ask("main", "return await window.__CORVANE__.invoke('nothing', {}).catch(e => e)"),
      "\"command nothing not found\"");
  EXPECT_EQ(probe.ask("main",
                      "return await window.__CORVANE__.open('file:///etc/passwd')"
                      ".then(() => 'opened', () => 'refused')"),
            "\"refused\"");
  // A web view stays on the application's origin: the shell is asked and refuses at once,
  // whether or not the address could be reached.
  probe.ask("main", "location.href = 'https://example.com/'; return 1");
  // The harness logs each navigation the shell refuses; the page must then still be on its own
  // address.
  EXPECT_TRUE(eventually([&] {
    return app->out().find("@policy refused https://example.com/\n") != std::string::npos;
  })) << app->out();
  EXPECT_EQ(probe.ask("main", "return location.href"), "\"corvane://localhost/index.html\"");
  EXPECT_TRUE(probe.until("overlay", "return document.title", "\"Overlay - Tarnel Corvane\""));
}

// The listener is registered before the invoke, so a log of "event true" then "reply" proves the
// event arrived before the reply resolved.
TEST_F(EndToEnd, EditModeEventReachesTheOverlayBeforeTheReply) {
  auto app = start(HARNESS_EXE);
  Probe probe(*app);
  ASSERT_TRUE(probe.until_loaded("overlay"));
  ASSERT_TRUE(eventually([&] { return !x_->window(kOverlayTitle).empty(); }));
  std::string overlay = x_->window(kOverlayTitle);
  const std::string call =
      "const log = [];"
      "const stop = await window.__CORVANE__.listen('edit_mode', e => log.push('event ' + "
      "e.payload));"
      "await window.__CORVANE__.invoke('edit_mode', {value: VALUE}).then(() => log.push('reply'));"
      "stop(); return log";
  // Swaps the VALUE placeholder (5 characters) for the literal true or false.
  auto with = [&](const char* value) {
    std::string body = call;
    body.replace(body.find("VALUE"), 5, value);
    return body;
  };
  EXPECT_EQ(probe.ask("overlay", with("true")), "[\"event true\",\"reply\"]");
  // In edit mode the overlay takes clicks again, so its input shape must regain rectangles;
  // leaving edit mode empties the shape again.
  EXPECT_TRUE(eventually([&] { return input_rectangles(x_->display(), overlay) > 0; }));
  EXPECT_EQ(probe.ask("main", with("false")), "[\"reply\"]");  // the event goes to the overlay only
  EXPECT_TRUE(eventually([&] { return input_rectangles(x_->display(), overlay) == 0; }));
}

TEST_F(EndToEnd, EventsFromAWorkerArriveInTheOrderSent) {
  auto app = start(HARNESS_EXE);
  Probe probe(*app);
  ASSERT_TRUE(probe.until_loaded("overlay"));
  ASSERT_EQ(probe.ask("overlay",
                      "window.seq = []; await window.__CORVANE__.listen('probe_seq', "
                      "e => window.seq.push(e.payload)); return true"),
            "true");
  // A line starting with "@" goes to the harness itself rather than to a page; it answers "sent"
  // once it has queued its burst of events.
  EXPECT_EQ(probe.send("@burst"), "\"sent\"");
  EXPECT_TRUE(probe.until("overlay", "return window.seq.length", "200"));
  // Each payload must equal its position, so none of the 200 events was dropped, duplicated or
  // reordered.
  EXPECT_EQ(probe.ask("overlay", "return window.seq.every((v, i) => v === i)"), "true");
}

TEST_F(EndToEnd, AFatalErrorInAMainThreadCallbackEndsWith101) {
  auto app = start(HARNESS_EXE);
  Probe probe(*app);
  ASSERT_TRUE(probe.until_loaded("main"));
  // The harness raises a fatal error in a callback on the main thread; the program must turn it
  // into a panic line and exit code 101.
  app->write_line("@fatal");
  auto code = app->wait(30s);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 101) << app->err();
  EXPECT_THAT(app->err(), HasSubstr("Panic: "));
  EXPECT_THAT(app->err(), HasSubstr("probe: fatal error on the main thread"));
}

}  // namespace
