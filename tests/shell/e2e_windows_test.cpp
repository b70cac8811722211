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
    EXPECT_TRUE(probe.until("overlay", kBoxPlace, R"js(["calc(50% - 279px)","0px"])js"));

    // The main page's settings button puts the overlay into edit mode.
    ASSERT_TRUE(probe.until("main", e2e::click("button[aria-label=\"settings\"]"), "true"));
    ASSERT_TRUE(probe.until(
        "overlay", "return document.getElementById('action-buttons').style.display", "\"flex\""));

    // Grab the box 10 px into its corner and drop it with that corner at (300, 200).
    EXPECT_EQ(probe.ask("overlay",
                        "const box = document.getElementById('corvane-box'); "
                        // A pointer at (x, y) of the window, which stands at the screen's corner,
                        // seen from the view, which covers part of it.
                        "const page = document.documentElement.getBoundingClientRect(); "
                        "const r = box.getBoundingClientRect(); "
                        "const at = (x, y) => ({bubbles: true, clientX: x + page.left, "
                        "clientY: y + page.top, screenX: x, screenY: y}); "
                        "box.dispatchEvent(new MouseEvent('mousedown', "
                        "at(r.left - page.left + 10, r.top - page.top + 10))); "
                        "document.dispatchEvent(new MouseEvent('mousemove', at(200, 120))); "
                        "document.dispatchEvent(new MouseEvent('mousemove', at(310, 210))); "
                        "document.dispatchEvent(new MouseEvent('mouseup', at(310, 210))); "
                        "return [box.style.left, box.style.top]"),
              R"(["300px","200px"])");
    EXPECT_EQ(probe.ask("overlay", e2e::click("#action-buttons button[aria-label=\"keep\"]")),
              "true");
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

// A page that tries to open a window of its own, on a real click (a user's
// gesture, which the web engine's pop-up blocker lets through).
struct OpenerCase {
  const char* name;
  const char* label;  // the window whose page tries it
  const char* element;
  const char* setup;  // makes `el` open https://example.com/ when clicked
  bool opens;         // calls window.open, which gives null for a refused window
};

void PrintTo(const OpenerCase& c, std::ostream* os) {
  *os << c.name;
}

class EndToEndRefusedWindow : public EndToEnd, public testing::WithParamInterface<OpenerCase> {
 protected:
  // Clicks at (x, y) inside the window with this id, through the X server.
  void click_in(const std::string& window, int x, int y) {
    std::istringstream info(x_->run("xwininfo -id " + window));
    std::string line;
    int left = 0, top = 0;
    while (std::getline(info, line)) {
      if (line.find("Absolute upper-left X:") != std::string::npos)
        left = std::stoi(line.substr(line.find(':') + 1));
      if (line.find("Absolute upper-left Y:") != std::string::npos)
        top = std::stoi(line.substr(line.find(':') + 1));
    }
    // Not --sync: with the pointer there already, it waits for a move that never comes.
    x_->run("xdotool mousemove " + std::to_string(left + x) + " " + std::to_string(top + y) +
            " sleep 0.1 click 1");
  }
  int managed_windows() {
    std::istringstream list(x_->run("wmctrl -l"));
    std::string line;
    int n = 0;
    while (std::getline(list, line))
      ++n;
    return n;
  }
};

TEST_P(EndToEndRefusedWindow, OpensNoWindowAndThePageStaysWhereItWas) {
  const OpenerCase& c = GetParam();
  auto app = start(HARNESS_EXE);
  Probe probe(*app);
  ASSERT_TRUE(probe.until_loaded("main"));
  ASSERT_TRUE(probe.until_loaded("overlay"));
  // The overlay is no managed window: the main window is the only one.
  ASSERT_TRUE(eventually([&] { return both_windows_shown() && managed_windows() == 1; }));
  const std::string label = c.label;
  std::string window = x_->window(label == "main" ? kMainTitle : kOverlayTitle);
  if (label == "overlay") {
    // Edit mode: the overlay takes the mouse.
    probe.ask("main", "return await window.__CORVANE__.invoke('edit_mode', {value: true})");
    ASSERT_TRUE(probe.until(
        "overlay", "return document.getElementById('action-buttons').style.display", "\"flex\""));
  }
  const std::string before = probe.ask(label, "return location.href");
  // With a background: without a compositing manager the overlay takes the
  // mouse only where its page draws.
  ASSERT_EQ(
      probe.ask(label, std::string("window.clicks = []; const el = document.createElement('") +
                           c.element +
                           "'); el.style.cssText = 'position: absolute; left: 0; top: 300px; "
                           "width: 120px; height: 120px; z-index: 10000; display: block; "
                           "background: white'; "
                           "el.textContent = 'open'; " +
                           c.setup +
                           " el.addEventListener('click', () => window.clicks.push("
                           "navigator.userActivation.isActive)); "
                           "document.body.appendChild(el); return true"),
      "true");
  // A click that lands while the window is still being placed is lost: again until one arrives.
  ASSERT_TRUE(eventually(
      [&] {
        click_in(window, 60, 360);
        return probe.ask(label, "return window.clicks.length > 0") == "true";
      },
      15s))
      << x_->run("xwininfo -id " + window) << x_->run("xdotool getmouselocation");
  EXPECT_EQ(probe.ask(label, "return window.clicks.every(active => active)"), "true")
      << "a click reached the page without a user's gesture";
  EXPECT_EQ(probe.ask(label, "return 'opened' in window ? window.opened : 'not asked'"),
            c.opens ? "null" : "\"not asked\"");

  // Nothing appears that a window manager would manage, and the page stays;
  // an absence can only be watched for a while.
  const auto until = std::chrono::steady_clock::now() + 1500ms;
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_EQ(managed_windows(), 1) << x_->run("wmctrl -l");
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(probe.ask(label, "return location.href"), before);
  EXPECT_EQ(probe.ask(label, "return document.title"),
            label == "main" ? "\"Tarnel Corvane - ACC\"" : "\"Overlay - Tarnel Corvane\"");
}

const char* const kOpenOnClick =
    "el.addEventListener('click', () => { window.opened = window.open('https://example.com/'); });";
const char* const kBlankTarget = "el.href = 'https://example.com/'; el.target = '_blank';";

INSTANTIATE_TEST_SUITE_P(
    FromEitherPage, EndToEndRefusedWindow,
    testing::Values(OpenerCase{"MainWindowOpen", "main", "button", kOpenOnClick, true},
                    OpenerCase{"MainBlankLink", "main", "a", kBlankTarget, false},
                    OpenerCase{"OverlayWindowOpen", "overlay", "button", kOpenOnClick, true},
                    OpenerCase{"OverlayBlankLink", "overlay", "a", kBlankTarget, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The temporary HOME's default handler for https and mailto links: a script
// that writes each address it is given as one line of `opened`.
class EndToEndLinks : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    const std::filesystem::path script = home_.base() / "link-handler";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_.string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const std::filesystem::path applications = home_.home() / ".local/share/applications";
    std::filesystem::create_directories(applications);
    std::ofstream(applications / "corvane-link-probe.desktop")
        << "[Desktop Entry]\nType=Application\nName=Link probe\nNoDisplay=true\n"
        << "Exec=" << script.string() << " %u\n"
        << "MimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n";
    std::filesystem::create_directories(home_.home() / ".config");
    std::ofstream(home_.home() / ".config/mimeapps.list")
        << "[Default Applications]\n"
        << "x-scheme-handler/https=corvane-link-probe.desktop\n"
        << "x-scheme-handler/mailto=corvane-link-probe.desktop\n";
  }
  std::string opened() { return file_bytes(opened_); }

  std::filesystem::path opened_ = home_.base() / "opened";
};

TEST_F(EndToEndLinks, AnAllowedLinkReachesTheSystemsHandlerAndARefusedOneNever) {
  auto app = start(HARNESS_EXE);
  Probe probe(*app);
  ASSERT_TRUE(probe.until_loaded("main"));
  auto open = [&](const std::string& url) {
    return probe.ask("main", "return await window.__CORVANE__.open('" + url +
                                 "').then(() => 'opened', () => 'refused')");
  };
  // https, but not followed by a word character: outside the link pattern.
  EXPECT_EQ(open("https://-refused.example/"), "\"refused\"");
  EXPECT_EQ(open("https://example.com/lap?track=monza&car=bmw_m4_gt3"), "\"opened\"");
  EXPECT_TRUE(eventually([&] { return !opened().empty(); }));
  EXPECT_EQ(open("mailto:contact@tarnel.example"), "\"opened\"");
  EXPECT_TRUE(eventually([&] { return opened().find("mailto:") != std::string::npos; }));
  // The page's own link: its logo opens the maker's site.
  ASSERT_TRUE(probe.until("main", e2e::click("img[alt=\"Tarnel\"]"), "true"));
  EXPECT_TRUE(eventually([&] { return opened().find("tarnel.example/\n") != std::string::npos; }));
  EXPECT_EQ(opened(),
            "https://example.com/lap?track=monza&car=bmw_m4_gt3\n"
            "mailto:contact@tarnel.example\n"
            "https://tarnel.example/\n");
  EXPECT_EQ(probe.ask("main", "return location.href"), "\"corvane://localhost/index.html\"");
}

}  // namespace
