// What a driver sees under each X11 desktop: the live overlay over a window
// beneath it (click_window, standing in for the simulator), clicks passing
// through the overlay, its box staying above a full-screen game started and
// activated after it, the keyboard left to the main window, and edit mode as
// it is painted before and after a real drag. Each desktop gets one X server
// and one start of the program; its cases run in the order written against
// them.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <thread>

#include "e2e_fixture.h"
#include "sqlite_util.h"
#include "x_desktop.h"

namespace x11 {
void PrintTo(const Rect& r, std::ostream* os) {
  *os << to_string(r);
}
}  // namespace x11

void PrintTo(const Desktop& d, std::ostream* os) {
  *os << "manager " << static_cast<int>(d.manager) << (d.xcompmgr ? " with xcompmgr" : "")
      << ", scale " << d.scale;
}

namespace {

using namespace std::chrono_literals;
using e2e::kMainTitle;
using e2e::kOverlayTitle;
using e2e::Probe;
using e2e::SimulatorPages;

const char* const kBeneathTitle = "Simulator stand-in";
const char* const kGameTitle = "Full-screen game";
// Both click windows' colour.
constexpr uint32_t kWindowColour = 0x00c000;

// In the pits of Monza, live: the box shows the seeded record.
const std::vector<std::string> kLiveAtMonza{
    "track",  "monza", "car",  "mercedes_amg_gt3_evo", "status",    "2",
    "packet", "1",     "best", "2147483647",           "estimated", "103000",
    "valid",  "1"};

const char* const kPanelDisplay = "return document.getElementById('action-buttons').style.display";

// Runs `f` when it goes out of scope.
template <typename F>
struct AtExit {
  F f;
  ~AtExit() { f(); }
};

struct Point {
  int x = 0, y = 0;
};

bool red(uint32_t p) {
  return (p >> 16 & 0xff) >= 200 && (p >> 8 & 0xff) <= 60 && (p & 0xff) <= 60;
}

// The top left of a red frame `width` wide in the pixels of `area`: the first
// row with a red run as wide as most of it.
std::optional<Point> red_frame(const std::vector<uint32_t>& pixels, const x11::Rect& area,
                               int width) {
  for (int y = area.y; y < area.y + area.height; ++y) {
    int run = 0;
    for (int x = area.x; x < area.x + area.width; ++x) {
      run = red(pixels[static_cast<size_t>(y - area.y) * area.width + (x - area.x)]) ? run + 1 : 0;
      if (run >= width * 3 / 4) return Point{x - run + 1, y};
    }
  }
  return std::nullopt;
}

Point centre(const x11::Rect& r) {
  return {r.x + r.width / 2, r.y + r.height / 2};
}

// The keyboard focus and the active window at one moment.
struct FocusSample {
  std::string focus, active;
  bool operator==(const FocusSample&) const = default;
};

// One desktop, the window beneath, and the program started on it with its
// overlay live. Members end in reverse: the program before the pages it
// reads, the X server last.
struct DesktopRun {
  explicit DesktopRun(Desktop desktop) : x(desktop) {}
  XSession x;
  TempHome home;
  SimulatorPages sim;
  std::unique_ptr<Child> beneath;
  std::string beneath_id;
  std::unique_ptr<Child> app;
  std::unique_ptr<Probe> probe;
  std::string main_id, overlay_id;
  // Where the focus was from the start until a second after the overlay went live.
  std::vector<FocusSample> start_focus;
  // The main window as it first showed.
  std::optional<x11::Rect> main_at_start;
};

std::string hex_colour(uint32_t rgb) {
  char text[16];
  std::snprintf(text, sizeof text, "%06x", rgb);
  return text;
}

bool near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {16, 8, 0}) {
    if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) >
        tolerance)
      return false;
  }
  return true;
}

// A click_window, full screen or maximized (`size`), in the one colour; `id`
// is its window once it has mapped.
std::unique_ptr<Child> start_click_window(const XSession& x, const char* title,
                                          const std::string& size, std::string& id) {
  auto window = std::make_unique<Child>(
      std::vector<std::string>{CLICK_WINDOW_EXE, title, hex_colour(kWindowColour), size},
      std::map<std::string, std::string>{{"DISPLAY", x.display()}});
  if (eventually([&] { return window->out().find("mapped\n") != std::string::npos; }, 10s)) {
    const std::string& out = window->out();
    id = out.substr(7, out.find('\n') - 7);
  }
  return window;
}

// Why the run could not be brought up; empty when it is.
std::string bring_up(DesktopRun& r) {
  if (!r.x.failure().empty()) return r.x.failure();
  const std::string& display = r.x.display();
  e2e::sim_pages({"remove"});
  if (!e2e::seed_record("monza", "mercedes_amg_gt3_evo", 100000, 102345)) return "no record";
  r.sim.set(kLiveAtMonza);

  // The window beneath is there first, maximized. Not full screen: a
  // full-screen window's stacking is a case of its own.
  r.beneath = start_click_window(r.x, kBeneathTitle, "maximized", r.beneath_id);
  if (r.beneath_id.empty())
    return "the window beneath did not map: " + r.beneath->out() + r.beneath->err();

  std::atomic<bool> started{false};
  std::thread sampler([&] {
    while (!started) {
      FocusSample now{x11::input_focus(display), x11::active_window(display)};
      if (r.start_focus.empty() || !(r.start_focus.back() == now)) r.start_focus.push_back(now);
      std::this_thread::sleep_for(20ms);
    }
  });
  r.app = e2e::start_program(HARNESS_EXE, r.home, r.x);
  r.probe = std::make_unique<Probe>(*r.app);
  const bool live =
      eventually(
          [&] { return !r.x.window(kMainTitle).empty() && !r.x.window(kOverlayTitle).empty(); },
          40s) &&
      r.probe->until("overlay",
                     "return location.origin === 'corvane://localhost' && "
                     "document.getElementById('corvane-box')?.style.display === 'block'",
                     "true", 40s);
  // A second more: a manager may hand the focus on a moment after a map.
  if (live) std::this_thread::sleep_for(1s);
  started = true;
  sampler.join();
  if (!live)
    return "the overlay did not go live:\n" + x11::stacking(display) + r.sim.show() + r.app->err();
  r.main_id = r.x.window(kMainTitle);
  r.overlay_id = r.x.window(kOverlayTitle);
  r.main_at_start = x11::window_rect(display, r.main_id);
  // The main window small in the lower left, out of the places the cases
  // use: the box, where it is dragged to, the edit panel and the empty place.
  // Shrunk first: mutter and kwin keep a window wholly on the screen.
  const int s = r.x.desktop().scale;
  r.x.run("xdotool windowsize " + r.main_id + " " + std::to_string(400 * s) + " " +
          std::to_string(150 * s) + " windowmove " + r.main_id + " 0 " + std::to_string(600 * s));
  if (!eventually(
          [&] {
            const auto main = x11::window_rect(display, r.main_id);
            return main && main->y >= 560 * s && main->x + main->width <= 500 * s;
          },
          5s))
    return "the main window did not move out of the way:\n" + x11::stacking(display);
  return "";
}

class DriverView : public testing::TestWithParam<Desktop> {
 protected:
  static void TearDownTestSuite() {
    run_.reset();
    failure_.clear();
  }

  void SetUp() override {
    if (!run_) {
      run_ = std::make_unique<DesktopRun>(GetParam());
      failure_ = bring_up(*run_);
    }
    ASSERT_EQ(failure_, "");
    // Each case starts as a right start leaves the desktop: the main window
    // active, the window beneath at the bottom. A window made active later
    // may be raised above the overlay: two cases check that, not every case.
    ASSERT_TRUE(activate(run_->main_id));
    x11::lower(display(), run_->beneath_id);
  }

  const std::string& display() const { return run_->x.display(); }
  bool managed() const { return run_->x.desktop().manager != Manager::kNone; }
  // The server's pixels for each of the program's.
  int scale() const { return run_->x.desktop().scale; }
  x11::Rect screen() const { return {0, 0, run_->x.width(), run_->x.height()}; }
  std::string run(const std::string& command) const { return run_->x.run(command); }
  const std::string& beneath_out() const { return run_->beneath->out(); }

  // Which of the windows this is, for a failure message.
  std::string describe(const std::string& w) const {
    if (w.empty()) return "nothing";
    if (w == "PointerRoot" || w == "None") return w;
    if (x11::inside(display(), w, run_->main_id)) return "the main window";
    if (x11::inside(display(), w, run_->overlay_id)) return "the overlay";
    if (x11::inside(display(), w, run_->beneath_id)) return "the window beneath";
    return "window " + w;
  }

  // What the screen holds now: the stacking, the pointer, the window beneath's lines.
  std::string seen() const {
    return "\n" + x11::stacking(display()) + x11::under_pointer(display()) +
           "\nthe window beneath said:\n" + beneath_out();
  }

  // Where the element of the overlay's page matching `selector` stands on the
  // screen, in the server's pixels: its place in the document, which holds
  // however the page's view sits in its window, plus the overlay window's place.
  std::optional<x11::Rect> on_screen(const std::string& selector) const {
    const std::string answer = run_->probe->ask(
        "overlay", "const e = document.querySelector('" + selector +
                       "'); if (!e) return null; const b = e.getBoundingClientRect(), "
                       "r = document.documentElement.getBoundingClientRect(); "
                       "return [b.left - r.left, b.top - r.top, b.width, b.height]");
    const auto window = x11::window_rect(display(), run_->overlay_id);
    const auto box = nlohmann::json::parse(answer, nullptr, false);
    if (!window || !box.is_array() || box.size() != 4) return std::nullopt;
    const int s = scale();
    return x11::Rect{window->x + static_cast<int>(box[0].get<double>() * s),
                     window->y + static_cast<int>(box[1].get<double>() * s),
                     static_cast<int>(box[2].get<double>() * s),
                     static_cast<int>(box[3].get<double>() * s)};
  }

  // A place of the overlay where its page draws nothing.
  std::optional<Point> empty_place() const {
    const auto overlay = x11::window_rect(display(), run_->overlay_id);
    const auto box = on_screen("#corvane-box");
    if (!overlay || !box) return std::nullopt;
    const Point p{overlay->x + overlay->width * 3 / 4, overlay->y + overlay->height * 7 / 10};
    if (box->contains(p.x, p.y)) return std::nullopt;
    return p;
  }

  // The screen shows the window beneath at `p`, a moment after a change: a
  // compositing manager paints late.
  testing::AssertionResult shows_beneath(Point p) const {
    std::optional<uint32_t> pixel;
    if (eventually(
            [&] {
              pixel = x11::screen_pixel(display(), p.x, p.y);
              return pixel && near(*pixel, kWindowColour, 3);
            },
            3s))
      return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "the screen shows " << (pixel ? hex_colour(*pixel) : "nothing") << " at " << p.x
           << "," << p.y << ", the window beneath is " << hex_colour(kWindowColour) << seen();
  }

  // At `p` the overlay is the top window and the window beneath the next one:
  // what a click or a look there tests.
  testing::AssertionResult over_beneath(Point p) const {
    // A manager restacks a moment after it is asked to.
    if (eventually(
            [&] {
              const auto stack = x11::stack_at(display(), p.x, p.y);
              const auto beneath = x11::window_rect(display(), run_->beneath_id);
              return beneath && beneath->contains(p.x, p.y) && stack.size() >= 2 &&
                     stack[0] == x11::top_level(display(), run_->overlay_id) &&
                     stack[1] == x11::top_level(display(), run_->beneath_id);
            },
            2s))
      return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "at " << p.x << "," << p.y
           << " the overlay is not the top window with the window beneath next" << seen();
  }

  // The box, as the live record shows it. The pages' names are the whole
  // machine's: a run elsewhere that removed them meanwhile is put right, and said.
  testing::AssertionResult box_shown() const {
    auto shown = [&] {
      return run_->probe->ask("overlay",
                              "return document.getElementById('corvane-box').style.display") ==
             "\"block\"";
    };
    if (shown()) return testing::AssertionSuccess();
    const std::string pages = run_->sim.show();
    if (pages.find("status 2") == std::string::npos) {
      std::cerr << "the simulator's pages were gone, published again:" << pages << "\n";
      run_->sim.set(kLiveAtMonza);
      if (eventually(shown, 10s)) return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "the box is not shown" << pages;
  }

  // Puts the pointer at `p`. Not xdotool's --sync: with the pointer there
  // already, it waits for a move that never comes.
  testing::AssertionResult move_pointer(Point p) const {
    run("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y));
    if (eventually([&] { return x11::pointer_position(display()) == std::pair{p.x, p.y}; }, 2s))
      return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the pointer did not reach " << p.x << "," << p.y;
  }

  void click_at(Point p) const {
    if (move_pointer(p)) run("xdotool click 1");
  }

  // A real click at `p` reaches the window beneath. Sent again while none
  // arrives: a manager may keep the click that focuses a window for itself.
  testing::AssertionResult click_reaches_beneath(Point p) const {
    const std::string line = "button 1 " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
    for (int attempt = 0; attempt < 4; ++attempt) {
      const size_t from = beneath_out().size();
      click_at(p);
      if (eventually([&] { return beneath_out().find(line, from) != std::string::npos; }, 1s))
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "no click at " << p.x << "," << p.y << " reached the window beneath" << seen();
  }

  // As a user brings a window to the front: through the manager, or without
  // one raised and given the keyboard.
  testing::AssertionResult activate(const std::string& id) const {
    if (managed()) {
      run("timeout 10 xdotool windowactivate --sync " + id);
    } else {
      run("xdotool windowraise " + id + " windowfocus --sync " + id);
    }
    if (eventually(
            [&] {
              return x11::inside(display(), x11::input_focus(display()), id) &&
                     (!managed() || x11::active_window(display()) == id);
            },
            5s))
      return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << describe(id) << " was not activated: the focus is on "
           << describe(x11::input_focus(display())) << ", the active window "
           << describe(x11::active_window(display())) << seen();
  }

  // The screen shows the colour `property` of the element matching
  // `selector` where the page paints it: `inset` pixels inside its left edge,
  // halfway down. Within a moment, and for `hold` longer (a manager may
  // restack a moment after a change).
  // The colours of the `property` of the element matching `selector` on the
  // screen: its colour times its opacity over black without a compositing
  // manager, blended over the window beneath with one.
  struct Colours {
    uint32_t drawn = 0, composited = 0;
  };
  std::optional<Colours> colours(const std::string& selector, const std::string& property,
                                 std::string& style) const {
    unsigned r = 0, g = 0, b = 0;
    double alpha = 0;
    style = run_->probe->ask("overlay", "const e = document.querySelector('" + selector +
                                            "'); let a = 1; "
                                            "for (let n = e; n; n = n.parentElement) a *= "
                                            "parseFloat(getComputedStyle(n).opacity); "
                                            "return getComputedStyle(e)." +
                                            property + " + ' ' + a");
    if (std::sscanf(style.c_str(), "\"rgb(%u, %u, %u) %lf", &r, &g, &b, &alpha) != 4)
      return std::nullopt;
    auto blend = [&](unsigned channel, unsigned under) {
      return static_cast<uint32_t>(channel * alpha + under * (1 - alpha) + 0.5);
    };
    return Colours{blend(r, 0) << 16 | blend(g, 0) << 8 | blend(b, 0),
                   blend(r, (kWindowColour >> 16) & 0xff) << 16 |
                       blend(g, (kWindowColour >> 8) & 0xff) << 8 | blend(b, kWindowColour & 0xff)};
  }

  // The screen shows `c` at `p`, what `what` paints there: within a moment,
  // and for `hold` longer (a manager may restack a moment after a change).
  testing::AssertionResult shows(Point p, const Colours& c, const std::string& what,
                                 std::chrono::milliseconds hold = 0ms) const {
    std::optional<uint32_t> pixel;
    auto shown = [&] {
      pixel = x11::screen_pixel(display(), p.x, p.y);
      return pixel && (near(*pixel, c.drawn, 8) || near(*pixel, c.composited, 8));
    };
    bool held = eventually(shown, 5s);
    for (auto until = std::chrono::steady_clock::now() + hold;
         held && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(50ms))
      held = shown();
    if (held) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "the screen shows " << (pixel ? hex_colour(*pixel) : "nothing") << " at " << p.x
           << "," << p.y << ", " << what << " " << hex_colour(c.drawn) << " or "
           << hex_colour(c.composited) << ", the window beneath " << hex_colour(kWindowColour)
           << seen();
  }

  // The screen shows the colour `property` of the element matching
  // `selector` where the page paints it: `inset` pixels inside its left edge,
  // halfway down.
  testing::AssertionResult paints(const std::string& selector, const std::string& property,
                                  int inset, std::chrono::milliseconds hold = 0ms) const {
    const auto e = on_screen(selector);
    if (!e) return testing::AssertionFailure() << "no " << selector << seen();
    std::string style;
    const auto c = colours(selector, property, style);
    if (!c) return testing::AssertionFailure() << selector << "'s " << property << ": " << style;
    return shows({e->x + inset, e->y + e->height / 2}, *c, selector, hold);
  }

  // The box stays in sight: the target time's cell is on the screen where
  // the page draws it, and still a second later. Its left padding, below any
  // title bar of the window beneath.
  testing::AssertionResult box_stays_in_sight() const {
    return paints("#Target-time", "backgroundColor", 3, 1s);
  }

  // What edit mode shows where the box stands now: its red frame, a row, the
  // panel, and the window beneath just beside the box.
  testing::AssertionResult edit_mode_shows(const char* where) const {
    const auto box = on_screen("#corvane-box");
    const auto panel = on_screen("#action-buttons");
    if (!box || !panel) return testing::AssertionFailure() << "no box or panel " << where << seen();
    std::string failed;
    for (const auto& [what, result] :
         {std::pair{"the frame", paints("#corvane-box", "borderLeftColor", 1)},
          std::pair{"a row", paints("#Target-time", "backgroundColor", 3)},
          std::pair{"the panel", paints("#action-buttons", "backgroundColor", 8)},
          std::pair{"beside the box", shows_beneath({box->x - 6, box->y + box->height / 2})},
          // Its corners are rounded: the window beneath shows past them.
          std::pair{"outside the panel's corner", shows_beneath({panel->x + 2, panel->y + 2})}}) {
      if (!result) failed += std::string("\n") + what + " " + where + ": " + result.message();
    }
    if (!failed.empty()) return testing::AssertionFailure() << failed;
    return testing::AssertionSuccess();
  }

  // While a drag takes the pointer from `grab` to `to`, each look at the
  // screen shows the box's red frame where the pointer has taken the box, a
  // little behind it at most, and the window beneath just outside the frame:
  // where the box has just been, and where it goes next. `box` is where it
  // stood at the press.
  testing::AssertionResult drag_shows(const x11::Rect& box, Point grab, Point to) const {
    const int margin = 24;
    const int left = std::max(0, std::min(box.x, box.x + to.x - grab.x) - margin);
    const int top = std::max(0, std::min(box.y, box.y + to.y - grab.y) - margin);
    const x11::Rect area{
        left, top,
        std::min(screen().width, std::max(box.x, box.x + to.x - grab.x) + box.width + margin) -
            left,
        std::min(screen().height, std::max(box.y, box.y + to.y - grab.y) + box.height + margin) -
            top};
    auto at = [&](const std::vector<uint32_t>& pixels, int x, int y) {
      return pixels[static_cast<size_t>(y - area.y) * area.width + (x - area.x)];
    };
    const auto beneath = x11::window_rect(display(), run_->beneath_id);
    if (!beneath) return testing::AssertionFailure() << "no window beneath" << seen();
    // Up to ten steps behind the pointer: a busy machine paints late.
    const int behind = 50;
    int looks = 0;
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < until) {
      const auto [px, py] = x11::pointer_position(display());
      if (std::pair{px, py} == std::pair{to.x, to.y} && looks > 0) break;
      const auto pixels = x11::screen_area(display(), area);
      if (!pixels) return testing::AssertionFailure() << "the screen could not be read";
      const auto [qx, qy] = x11::pointer_position(display());
      const auto f = red_frame(*pixels, area, box.width);
      if (!f) return testing::AssertionFailure() << "no red frame on the screen" << seen();
      const Point from{box.x + px - grab.x, box.y + py - grab.y};
      const Point upto{box.x + qx - grab.x, box.y + qy - grab.y};
      if (f->x > upto.x + 1 || f->y > upto.y + 1 || f->x < from.x - behind ||
          f->y < from.y - behind)
        return testing::AssertionFailure()
               << "the frame stood at " << f->x << "," << f->y << " while the pointer took the "
               << "box from " << from.x << "," << from.y << " to " << upto.x << "," << upto.y;
      for (const auto& [side, p] :
           {std::pair{"left of", Point{f->x - 3, f->y + box.height / 2}},
            std::pair{"above", Point{f->x + box.width / 2, f->y - 3}},
            std::pair{"right of", Point{f->x + box.width + 2, f->y + box.height / 2}},
            std::pair{"below", Point{f->x + box.width / 2, f->y + box.height + 2}}}) {
        // Where the window beneath lies, below any title bar its manager gives it.
        if (!area.contains(p.x, p.y) || !beneath->contains(p.x, p.y)) continue;
        const uint32_t shown = at(*pixels, p.x, p.y);
        if (!near(shown, kWindowColour, 3))
          return testing::AssertionFailure()
                 << "look " << looks + 1 << ": the screen shows " << hex_colour(shown) << " at "
                 << p.x << "," << p.y << ", just " << side << " the frame at " << f->x << ","
                 << f->y << ", the window beneath is " << hex_colour(kWindowColour) << seen();
      }
      ++looks;
    }
    if (looks < 5)
      return testing::AssertionFailure() << "the screen was looked at " << looks << " times";
    return testing::AssertionSuccess();
  }

  // Where the box stands in its page, resolved to the program's pixels (its
  // first place is a calc()).
  std::optional<Point> box_place() const {
    const auto at = nlohmann::json::parse(
        run_->probe->ask("overlay",
                         "const s = getComputedStyle(document.getElementById('corvane-box')); "
                         "return [parseFloat(s.left), parseFloat(s.top)]"),
        nullptr, false);
    if (!at.is_array() || at.size() != 2 || !at[0].is_number() || !at[1].is_number())
      return std::nullopt;
    return Point{static_cast<int>(std::lround(at[0].get<double>())),
                 static_cast<int>(std::lround(at[1].get<double>()))};
  }

  // The page has placed the box, which stood at `before` in the page and at
  // `box` on the screen, where the screen shows it at `at`.
  testing::AssertionResult page_placed(Point before, const x11::Rect& box, Point at) const {
    const Point want{before.x + (at.x - box.x) / scale(), before.y + (at.y - box.y) / scale()};
    std::optional<Point> now;
    if (eventually(
            [&] {
              now = box_place();
              return now && now->x == want.x && now->y == want.y;
            },
            3s))
      return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "the page has the box at "
           << (now ? std::to_string(now->x) + "," + std::to_string(now->y) : "no place")
           << ", not at " << want.x << "," << want.y << seen();
  }

  // Where a box that stood at `box` goes on the screen when the pointer takes
  // it from `grab` to `to`: the page hears of the pointer in whole pixels of
  // its own, the fraction dropped, so at a scale of two by whole pairs.
  Point taken(const x11::Rect& box, Point grab, Point to) const {
    const int s = scale();
    return {box.x + s * (to.x / s - grab.x / s), box.y + s * (to.y / s - grab.y / s)};
  }

  // The box's red frame shows on the screen with its top left at `at`.
  testing::AssertionResult frame_at(Point at, int width, const std::string& when) const {
    const int room = 60 * scale();
    const int left = std::max(0, at.x - room), top = std::max(0, at.y - room);
    const x11::Rect around{left, top, std::min(screen().width, at.x + width + room) - left,
                           std::min(screen().height, at.y + room) - top};
    std::optional<Point> framed;
    if (eventually(
            [&] {
              const auto pixels = x11::screen_area(display(), around);
              framed = pixels ? red_frame(*pixels, around, width) : std::nullopt;
              return framed && framed->x == at.x && framed->y == at.y;
            },
            3s))
      return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << when << " the frame stood at "
           << (framed ? std::to_string(framed->x) + "," + std::to_string(framed->y) : "no place")
           << ", not at " << at.x << "," << at.y << seen();
  }

  // Edit mode from the main page, as its settings button turns it on, with
  // the pointer on the box, which the overlay then takes; where the box stands.
  std::optional<x11::Rect> edit_box() const {
    Probe& probe = *run_->probe;
    if (!box_shown() ||
        probe.ask("main", "return await window.__CORVANE__.invoke('edit_mode', {value: true})") !=
            "null" ||
        !probe.until("overlay", kPanelDisplay, "\"flex\""))
      return std::nullopt;
    const auto box = on_screen("#corvane-box");
    if (!box || !move_pointer(centre(*box)) ||
        !eventually(
            [&] {
              return x11::inside(display(), x11::pointer_window(display()), run_->overlay_id);
            },
            5s))
      return std::nullopt;
    return box;
  }

  // Edit mode ends as the discard button ends it: the box goes back to its
  // kept place. With no button held, whatever the case left.
  void discard() const {
    run("xdotool mouseup 1");
    Probe& probe = *run_->probe;
    if (probe.ask("overlay", kPanelDisplay) == "\"none\"") return;
    probe.ask("overlay", e2e::click("#action-buttons button[aria-label=\"discard\"]"));
    probe.until("overlay", kPanelDisplay, "\"none\"", 5s);
  }

  // The pointer from where it is to `to` with the button held, in `steps`
  // moves at a hand's pace.
  void drag_to(Point to, int steps = 10) const {
    const auto [x, y] = x11::pointer_position(display());
    std::string moves = "xdotool";
    for (int i = 1; i <= steps; ++i) {
      moves += " mousemove --sync " + std::to_string(x + (to.x - x) * i / steps) + " " +
               std::to_string(y + (to.y - y) * i / steps) + " sleep 0.03";
    }
    run(moves);
  }

  static inline std::unique_ptr<DesktopRun> run_;
  static inline std::string failure_;
};

TEST_P(DriverView, TheKeyboardFocusAfterTheStartIsTheMainWindowsNeverTheOverlays) {
  const auto& samples = run_->start_focus;
  ASSERT_FALSE(samples.empty());
  std::string history;
  bool overlay_had_it = false;
  for (const FocusSample& s : samples) {
    std::string now = "\n  focus on " + describe(s.focus);
    if (managed()) now += ", active " + describe(s.active);
    if (!history.ends_with(now)) history += now;
    overlay_had_it = overlay_had_it || x11::inside(display(), s.focus, run_->overlay_id) ||
                     s.active == run_->overlay_id;
  }
  EXPECT_FALSE(overlay_had_it) << "while the program started:" << history;
  EXPECT_TRUE(x11::inside(display(), samples.back().focus, run_->main_id))
      << "while the program started:" << history;
  if (managed()) {
    EXPECT_EQ(samples.back().active, run_->main_id) << "while the program started:" << history;
  }
}

TEST_P(DriverView, TheOverlayCoversTheScreen) {
  EXPECT_EQ(x11::window_rect(display(), run_->overlay_id), screen()) << seen();
}

TEST_P(DriverView, TheMainWindowFirstShowsAtItsSizeInTheProgramsPixels) {
  ASSERT_TRUE(run_->main_at_start);
  EXPECT_EQ(run_->main_at_start->width, 800 * scale());
  EXPECT_EQ(run_->main_at_start->height, 600 * scale());
}

// The goal box on the screen: green for a lap ahead of the goal, grey for one behind it. What
// shows through it is read with the box hidden (a title bar of the window beneath may lie there).
TEST_P(DriverView, TheGoalBoxIsGreenAheadOfTheGoalAndGreyBehindIt) {
  ASSERT_TRUE(box_shown());
  // Whatever fails here, the later cases find the pages as the start left them.
  AtExit restore{[&] { run_->sim.set(kLiveAtMonza); }};
  const auto e = on_screen("#goalDiff");
  ASSERT_TRUE(e) << seen();
  const Point p{e->x + 2, e->y + e->height / 2};  // in its padding, beside the text
  double alpha = 0;
  const std::string opacity = run_->probe->ask(
      "overlay",
      "let a = 1; for (let n = document.getElementById('goalDiff'); n; n = n.parentElement) "
      "a *= parseFloat(getComputedStyle(n).opacity); return a");
  ASSERT_EQ(std::sscanf(opacity.c_str(), "%lf", &alpha), 1) << opacity;
  auto pixel = [&] { return x11::screen_pixel(display(), p.x, p.y).value_or(0xffffffff); };

  const uint32_t live = pixel();
  run_->sim.set({"status", "0"});
  ASSERT_TRUE(run_->probe->until(
      "overlay", "return document.getElementById('corvane-box').style.display", "\"none\""));
  // A compositing manager paints late; a window beneath of the box's own colour never changes.
  uint32_t under = live;
  eventually([&] { return (under = pixel()) != live; }, 3s);

  const struct {
    const char* lap;
    const char* packet;
    const char* estimated;
    uint32_t colour;
  } laps[] = {{"ahead of the goal", "1001", "50000", 0x008000},
              {"behind the goal", "1002", "200000", 0x5a5f63}};
  for (const auto& lap : laps) {
    run_->sim.set({"status", "2", "packet", lap.packet, "estimated", lap.estimated});
    // Its colour times its opacity over black without a compositing manager, blended over what
    // lies beneath with one.
    auto blend = [&](uint32_t over) {
      uint32_t out = 0;
      for (int shift : {16, 8, 0})
        out |= static_cast<uint32_t>(((lap.colour >> shift) & 0xff) * alpha +
                                     ((over >> shift) & 0xff) * (1 - alpha) + 0.5)
               << shift;
      return out;
    };
    uint32_t shown = 0;
    EXPECT_TRUE(eventually(
        [&] {
          shown = pixel();
          return near(shown, blend(0), 8) || near(shown, blend(under), 8);
        },
        5s))
        << "a lap " << lap.lap << ": the screen shows " << hex_colour(shown) << " at " << p.x << ","
        << p.y << ", the goal box " << hex_colour(lap.colour) << " is " << hex_colour(blend(0))
        << " or " << hex_colour(blend(under)) << " over " << hex_colour(under) << seen();
  }
}

// Before the cases whose clicks go through: under some managers a window
// made active that way stays above the overlay for good.
TEST_P(DriverView, TheBoxStaysAboveAFullScreenGameActivatedAfterIt) {
  ASSERT_TRUE(box_shown());
  std::string game_id;
  const auto game = start_click_window(run_->x, kGameTitle, "fullscreen", game_id);
  ASSERT_FALSE(game_id.empty()) << game->err();
  ASSERT_TRUE(eventually([&] { return x11::window_rect(display(), game_id) == screen(); }, 10s))
      << "the game is not full screen" << seen();
  ASSERT_TRUE(activate(game_id));
  EXPECT_TRUE(box_stays_in_sight());
}

// The goal box's text painted at the screen's own pixels, not at the
// program's and then scaled up: a picture scaled up by two steps between two
// neighbouring pixels by half of its own steps at most, while text painted at
// the screen's pixels steps from its background to its colour within a pixel
// along many of its edges.
TEST_P(DriverView, TheGoalBoxsTextIsPaintedAtTheScreensOwnPixels) {
  ASSERT_TRUE(box_shown());
  const auto goal = on_screen("#goalDiff");
  ASSERT_TRUE(goal) << seen();
  const auto pixels = x11::screen_area(display(), *goal);
  ASSERT_TRUE(pixels);
  auto lum = [](uint32_t p) {
    return 0.299 * (p >> 16 & 0xff) + 0.587 * (p >> 8 & 0xff) + 0.114 * (p & 0xff);
  };
  // From its ground, as the corner of its padding shows it over whatever lies
  // beneath, to its white text, the brightest it shows.
  const double ground = lum((*pixels)[static_cast<size_t>(goal->width) + 1]);
  double brightest = ground;
  for (uint32_t p : *pixels)
    brightest = std::max(brightest, lum(p));
  const double contrast = brightest - ground;
  ASSERT_GT(contrast, 60) << "no text in the goal box" << seen();
  int strong = 0;
  auto at = [&](int x, int y) { return lum((*pixels)[static_cast<size_t>(y) * goal->width + x]); };
  for (int y = 0; y + 1 < goal->height; ++y) {
    for (int x = 0; x + 1 < goal->width; ++x) {
      strong += std::abs(at(x + 1, y) - at(x, y)) > 0.6 * contrast;
      strong += std::abs(at(x, y + 1) - at(x, y)) > 0.6 * contrast;
    }
  }
  std::cerr << "steps of the goal box's text beyond 0.6 of its contrast: " << strong << "\n";
  EXPECT_GE(strong, 10 * scale() * scale()) << seen();
}

TEST_P(DriverView, AClickOnAnEmptyPlaceOfTheOverlayReachesTheWindowBeneath) {
  ASSERT_TRUE(box_shown());
  const auto place = empty_place();
  ASSERT_TRUE(place) << seen();
  ASSERT_TRUE(over_beneath(*place));
  EXPECT_TRUE(click_reaches_beneath(*place));
}

TEST_P(DriverView, AClickOnTheBoxReachesTheWindowBeneath) {
  ASSERT_TRUE(box_shown());
  const auto box = on_screen("#corvane-box");
  ASSERT_TRUE(box) << seen();
  ASSERT_TRUE(over_beneath(centre(*box)));
  EXPECT_TRUE(click_reaches_beneath(centre(*box)));
}

TEST_P(DriverView, AnEmptyPlaceOfTheOverlayShowsTheWindowBeneath) {
  ASSERT_TRUE(box_shown());
  const auto place = empty_place();
  ASSERT_TRUE(place) << seen();
  ASSERT_TRUE(over_beneath(*place));
  EXPECT_TRUE(shows_beneath(*place))
      << (run_->x.desktop().composited() ? "composited" : "no compositing manager");
}

TEST_P(DriverView, ACompositingManagerThatStopsOrStartsMeanwhileLeavesTheEmptyPlacesClear) {
  if (run_->x.desktop().manager_composites()) GTEST_SKIP() << "the manager composites itself";
  ASSERT_TRUE(box_shown());
  const auto place = empty_place();
  ASSERT_TRUE(place) << seen();
  ASSERT_TRUE(over_beneath(*place));
  const bool at_first = run_->x.desktop().xcompmgr;
  // Whatever fails here, the later cases find the desktop as it was.
  AtExit restore{[&] { run_->x.set_xcompmgr(at_first); }};
  for (bool running : {!at_first, at_first}) {
    ASSERT_TRUE(run_->x.set_xcompmgr(running))
        << "xcompmgr did not " << (running ? "start" : "stop");
    EXPECT_TRUE(shows_beneath(*place)) << "with xcompmgr " << (running ? "started" : "stopped");
  }
}

TEST_P(DriverView, TheBoxStaysAboveTheWindowBeneathAfterAClickWentThroughToIt) {
  ASSERT_TRUE(box_shown());
  const auto place = empty_place();
  ASSERT_TRUE(place) << seen();
  ASSERT_TRUE(over_beneath(*place));
  ASSERT_TRUE(click_reaches_beneath(*place));
  EXPECT_TRUE(box_stays_in_sight());
}

TEST_P(DriverView, InEditModeTheBoxIsPaintedWhereverARealDragMovesItAndTheKeepButtonEndsIt) {
  Probe& probe = *run_->probe;
  // Whatever fails here, the later cases start outside edit mode with no button held.
  AtExit leave{[&] {
    run("xdotool mouseup 1");
    if (probe.ask("overlay", kPanelDisplay) != "\"none\"")
      probe.ask("main", "return await window.__CORVANE__.invoke('edit_mode', {value: false})");
  }};

  ASSERT_TRUE(box_shown());
  ASSERT_EQ(probe.ask("main", "return await window.__CORVANE__.invoke('edit_mode', {value: true})"),
            "null");
  ASSERT_TRUE(probe.until("overlay", kPanelDisplay, "\"flex\""));
  EXPECT_TRUE(edit_mode_shows("at its first place"));
  const auto box = on_screen("#corvane-box");
  ASSERT_TRUE(box) << seen();
  const Point grab = centre(*box);
  ASSERT_TRUE(move_pointer(grab));
  // In edit mode the overlay takes the pointer.
  ASSERT_TRUE(eventually(
      [&] { return x11::inside(display(), x11::pointer_window(display()), run_->overlay_id); }, 5s))
      << seen();

  const auto before = box_place();
  ASSERT_TRUE(before);
  const int dx = 150, dy = 100, steps = 30;
  // At a hand's pace (a manager that focuses on a press passes it on a moment
  // later), in the background: the screen is looked at while the box moves.
  std::string drag = "xdotool mousedown 1 sleep 0.2";
  for (int i = 1; i <= steps; ++i) {
    drag += " mousemove --sync " + std::to_string(grab.x + dx * i / steps) + " " +
            std::to_string(grab.y + dy * i / steps) + " sleep 0.04";
  }
  run(drag + " >/dev/null &");
  EXPECT_TRUE(drag_shows(*box, grab, {grab.x + dx, grab.y + dy}));
  // A hand that is quicker than the screen: the pointer leaves the box's
  // place in one move, and the box is taken there all the same. By an odd
  // number of the server's pixels: at a scale of two the pointer then stands
  // on half a pixel of the program's, and the box where the page puts it.
  const Point to{grab.x + dx + 401, grab.y + dy - 59};
  run("xdotool mousemove --sync " + std::to_string(to.x) + " " + std::to_string(to.y));
  const Point jumped = taken(*box, grab, to);
  EXPECT_TRUE(frame_at(jumped, box->width, "after a jump"));
  run("xdotool sleep 0.1 mouseup 1");
  EXPECT_TRUE(page_placed(*before, *box, jumped));
  EXPECT_TRUE(frame_at(jumped, box->width, "after the release"));
  EXPECT_TRUE(edit_mode_shows("after a drag"));

  const auto keep = on_screen("#action-buttons button[aria-label=\"keep\"]");
  ASSERT_TRUE(keep) << seen();
  click_at(centre(*keep));
  EXPECT_TRUE(probe.until("overlay", kPanelDisplay, "\"none\"", 5s))
      << "the keep button's click did not end edit mode" << seen();

  const auto kept = on_screen("#corvane-box");
  ASSERT_TRUE(kept) << seen();
  ASSERT_TRUE(over_beneath(centre(*kept)));
  EXPECT_TRUE(click_reaches_beneath(centre(*kept)));
}

TEST_P(DriverView, ABoxDraggedPastEveryEdgeAndBackLeavesTheOverlayAtTheScreensGeometry) {
  AtExit leave{[&] { discard(); }};
  const auto box = edit_box();
  ASSERT_TRUE(box) << "no edit mode" << seen();
  const Point grab = centre(*box);
  const auto before = box_place();
  ASSERT_TRUE(before);
  // The moves the page hears of: the first and the last before the release;
  // the shell moves the view for the others.
  ASSERT_EQ(run_->probe->ask("overlay",
                             "window.__moves = 0; addEventListener('mousemove', "
                             "() => { window.__moves += 1; }, true); return 0"),
            "0");
  run("xdotool mousedown 1 sleep 0.2");
  const x11::Rect all = screen();
  // Past the right and bottom edges, past the left and top ones (the box at
  // negative places), and back.
  const Point back{grab.x + 37, grab.y + 23};
  for (const auto& [where, to] :
       {std::pair{"past the right and bottom edges", Point{all.width - 8, all.height - 8}},
        std::pair{"past the left and top edges", Point{8, 8}}, std::pair{"back", back}}) {
    drag_to(to);
    // The view follows a moment later; the window must not follow it.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(x11::window_rect(display(), run_->overlay_id), all) << "with the box " << where;
  }
  const Point at = taken(*box, grab, back);
  EXPECT_TRUE(frame_at(at, box->width, "before the release"));
  run("xdotool mouseup 1");
  EXPECT_TRUE(page_placed(*before, *box, at));
  EXPECT_TRUE(frame_at(at, box->width, "after the release"));
  EXPECT_EQ(x11::window_rect(display(), run_->overlay_id), all) << "after the drag";
  const std::string heard = run_->probe->ask("overlay", "return window.__moves");
  EXPECT_LE(std::stoi(heard), 4) << "the page heard of " << heard << " of the drag's 30 moves";
}

TEST_P(DriverView, WhatStandsStillShowsWholeBesideTheBoxDraggedOverIt) {
  AtExit leave{[&] { discard(); }};
  const auto box = edit_box();
  ASSERT_TRUE(box) << "no edit mode" << seen();
  const auto panel = on_screen("#action-buttons");
  const auto time = on_screen("#Target-time");
  std::string style;
  const auto panel_colours = colours("#action-buttons", "backgroundColor", style);
  ASSERT_TRUE(panel && time && panel_colours) << style << seen();
  // The Target row across the panel's top padding, clear of its rounded
  // corner: the panel shows in the gap between the row's cells, right of its
  // time where it has no third cell, and in the room just right of the box.
  const int s = scale();
  const Point row{time->x, time->y + time->height / 2};
  const Point grab = centre(*box);
  const Point to{grab.x + panel->x + 40 * s - box->x, grab.y + panel->y + 10 * s - row.y};
  run("xdotool mousedown 1 sleep 0.2");
  drag_to(to);
  const Point at = taken(*box, grab, to);
  ASSERT_TRUE(frame_at(at, box->width, "over the panel"));
  const int dx = at.x - box->x, dy = at.y - box->y;
  for (const auto& [where, p] :
       {std::pair{"between the row's cells", Point{row.x - 4 * s + dx, row.y + dy}},
        std::pair{"right of the row's time",
                  Point{time->x + time->width + 10 * s + dx, row.y + dy}},
        std::pair{"just right of the box", Point{box->x + box->width + 2 * s + dx, row.y + dy}}}) {
    EXPECT_TRUE(shows(p, *panel_colours, std::string("the panel ") + where));
  }
}

TEST_P(DriverView, ADragWhoseReleaseNeverReachesTheOverlayEndsWhereThePointerLastWas) {
  AtExit leave{[&] { discard(); }};
  const auto box = edit_box();
  ASSERT_TRUE(box) << "no edit mode" << seen();
  const Point grab = centre(*box);
  const auto before = box_place();
  ASSERT_TRUE(before);
  run("xdotool mousedown 1 sleep 0.2");
  const Point to{grab.x + 61, grab.y + 41};
  drag_to(to);
  const Point at = taken(*box, grab, to);
  ASSERT_TRUE(frame_at(at, box->width, "during the drag"));
  // The window goes while the button goes up, so the release goes elsewhere.
  run("xdotool windowunmap --sync " + run_->overlay_id + " mouseup 1 windowmap --sync " +
      run_->overlay_id);
  // Moves with no button held, out of the box and back over it.
  drag_to({to.x + 180, to.y + 120});
  drag_to({to.x + 20, to.y + 10});
  EXPECT_TRUE(page_placed(*before, *box, at));
  EXPECT_TRUE(frame_at(at, box->width, "after moves with no button"));
  EXPECT_EQ(
      run_->probe->ask("overlay", "return document.getElementById('corvane-box').style.cursor"),
      "\"grab\"")
      << "the page's drag did not end";
}

TEST_P(DriverView, KeysTypedAfterTheUserActivatesTheWindowBeneathReachIt) {
  ASSERT_TRUE(activate(run_->beneath_id));
  const size_t from = beneath_out().size();
  // The second a moment later: nothing takes the keyboard back meanwhile.
  run("xdotool key k sleep 0.5 key l");
  EXPECT_TRUE(eventually(
      [&] { return beneath_out().find("key k\nkey l\n", from) != std::string::npos; }, 5s))
      << "the focus is on " << describe(x11::input_focus(display())) << seen();
}

// What a driver's machine brings: the web engine's process ended under the
// program (SIGKILL, as the kernel's out-of-memory killer ends it), and a game
// that maps and raises itself in one burst. One start of the program per
// desktop for the cases, run in the order written; the last one leaves the
// engine ended for good.
class Faults : public DriverView {
 protected:
  // The program's web process: the one both pages share.
  pid_t web_process() const {
    const pid_t program = run_->app->pid();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line) || line.find('(') == std::string::npos) continue;
      const size_t open = line.find('('), close = line.rfind(')');
      const std::string comm = line.substr(open + 1, close - open - 1);
      std::istringstream rest(line.substr(close + 2));
      char state = 0;
      pid_t parent = 0;
      rest >> state >> parent;
      if (parent == program && state != 'Z' && comm.starts_with("WebKitWebProces"))
        return static_cast<pid_t>(std::stoi(name));
    }
    return -1;
  }

  // Both pages, as they are now, carry a mark that a page loaded again lacks.
  void mark_pages() const {
    for (const char* label : {"main", "overlay"})
      ASSERT_EQ(run_->probe->ask(label, "window.__beforeTheEnd = true; return true"), "true")
          << label;
  }

  // Ends the web process with SIGKILL; when it did, from the moment it did.
  std::optional<std::chrono::steady_clock::time_point> end_engine() const {
    const pid_t engine = web_process();
    if (engine <= 0 || kill(engine, SIGKILL) != 0) return std::nullopt;
    const auto at = std::chrono::steady_clock::now();
    if (!eventually([&] { return web_process() != engine; }, 5s)) return std::nullopt;
    return at;
  }

  // `script`'s answer in `label`'s page is `want` by `until`.
  testing::AssertionResult shows(const char* label, const std::string& script,
                                 const std::string& want,
                                 std::chrono::steady_clock::time_point until) const {
    std::string answer;
    while (true) {
      answer = run_->probe->ask(label, script);
      if (answer == want) return testing::AssertionSuccess();
      if (std::chrono::steady_clock::now() > until) break;
      std::this_thread::sleep_for(50ms);
    }
    return testing::AssertionFailure() << label << " shows " << answer << ", not " << want;
  }

  // `label`'s page is a document loaded after the mark, by `until`.
  testing::AssertionResult back(const char* label,
                                std::chrono::steady_clock::time_point until) const {
    return shows(label,
                 "return location.origin === 'corvane://localhost' && "
                 "document.readyState === 'complete' && !!window.__CORVANE__ && "
                 "!window.__beforeTheEnd",
                 "true", until);
  }

  std::vector<std::string> records() const {
    RawDb db(run_->home.record_file());
    return db.rows("SELECT id, track, car, target_time, best_time FROM record ORDER BY id");
  }

  // The main window's table and summary, as the record file has them.
  testing::AssertionResult main_table_shown(const std::string& best, const std::string& diff,
                                            std::chrono::steady_clock::time_point until) const {
    const std::string table =
        "const row = [...document.querySelectorAll('tbody tr')].find(r => "
        "r.querySelector('th').textContent === 'Monza'); "
        "return !!row && [...row.querySelectorAll('td')].map(td => td.textContent).join(' ') + "
        "' | ' + document.body.innerText.includes('Average')";
    return shows("main", table, "\"1:40.000 " + best + " " + diff + " Set time | true\"", until);
  }

  // The box follows the simulator: hidden in its menus, shown live with the
  // difference of a new packet, green for a lap ahead of the goal.
  testing::AssertionResult follows_the_simulator(int packet) const {
    std::string failed;
    const auto box = on_screen("#corvane-box");
    if (!box || box->width == 0) return testing::AssertionFailure() << "no box" << seen();
    run_->sim.set({"status", "0"});
    auto until = std::chrono::steady_clock::now() + 3s;
    if (auto hidden = shows("overlay", kBoxDisplay, "\"none\"", until); !hidden)
      failed += "\nat status 0: " + std::string(hidden.message());
    else if (auto gone = shows_beneath(centre(*box)); !gone)
      failed += "\nat status 0: " + std::string(gone.message());
    // Half a second ahead of the goal of 1:42.000.
    run_->sim.set({"status", "2", "packet", std::to_string(packet), "estimated", "101500"});
    until = std::chrono::steady_clock::now() + 3s;
    if (auto live = shows("overlay", kGoalBox, R"(["block","-0.500","green"])", until); !live)
      failed += "\nlive again: " + std::string(live.message());
    else if (auto painted = paints("#goalDiff", "backgroundColor", 3); !painted)
      failed += "\nlive again: " + std::string(painted.message());
    // Back to the first difference, for the cases after.
    run_->sim.set({"packet", std::to_string(packet + 1), "estimated", "103000"});
    if (!failed.empty()) return testing::AssertionFailure() << failed << run_->sim.show();
    return testing::AssertionSuccess();
  }

  static constexpr const char* kBoxDisplay =
      "return document.getElementById('corvane-box').style.display";
  static constexpr const char* kGoalBox =
      "const g = document.getElementById('goalDiff'); "
      "return [document.getElementById('corvane-box').style.display, g.textContent, "
      "g.style.backgroundColor]";
  // The box as the seeded record shows it live, one second behind the goal.
  static constexpr const char* kRows =
      "const text = id => document.getElementById(id).textContent; "
      "return [document.getElementById('corvane-box').style.display, text('goalDiff'), "
      "text('Target-time'), text('Goal-time'), text('Goal-diff'), text('Best-time'), "
      "text('Best-diff')].join(' ')";
  static constexpr const char* kLiveRows = "\"block +1.000 1:40.000 1:42.000 +2% 1:42.345 +2.35%\"";
  static inline const std::vector<std::string> kSeeded{
      "1|monza|mercedes_amg_gt3_evo|100000|102345"};
};

TEST_P(Faults, TheLiveBoxComesBackAtOnceAfterTheEngineEndsAndFollowsTheSimulator) {
  ASSERT_TRUE(box_shown());
  ASSERT_TRUE(run_->probe->until("overlay", kRows, kLiveRows, 10s));
  mark_pages();
  const auto ended = end_engine();
  ASSERT_TRUE(ended) << "no web process ended";
  // Nothing changes meanwhile: the page learns of it from what it was sent.
  EXPECT_TRUE(back("overlay", *ended + 3s));
  EXPECT_TRUE(shows("overlay", kRows, kLiveRows, *ended + 3s));
  EXPECT_TRUE(paints("#Target-time", "backgroundColor", 3));
  EXPECT_TRUE(main_table_shown("1:42.345", "2.35%", *ended + 3s));
  EXPECT_TRUE(follows_the_simulator(2));
  EXPECT_EQ(records(), kSeeded);
}

TEST_P(Faults, InEditModeTheOverlayComesBackInEditModeAfterTheEngineEnds) {
  Probe& probe = *run_->probe;
  AtExit leave{[&] {
    if (probe.ask("overlay", kPanelDisplay) != "\"none\"")
      probe.ask("main", "return await window.__CORVANE__.invoke('edit_mode', {value: false})");
  }};
  ASSERT_TRUE(box_shown());
  ASSERT_EQ(probe.ask("main", "return await window.__CORVANE__.invoke('edit_mode', {value: true})"),
            "null");
  ASSERT_TRUE(probe.until("overlay", kPanelDisplay, "\"flex\""));
  ASSERT_TRUE(edit_mode_shows("before the engine ended"));
  mark_pages();
  const auto ended = end_engine();
  ASSERT_TRUE(ended) << "no web process ended";
  EXPECT_TRUE(back("overlay", *ended + 3s));
  EXPECT_TRUE(shows("overlay", kPanelDisplay, "\"flex\"", *ended + 3s));
  EXPECT_TRUE(edit_mode_shows("after the engine ended"));
  EXPECT_TRUE(main_table_shown("1:42.345", "2.35%", *ended + 3s));

  // The panel's own button ends edit mode, and the box goes on following.
  const auto keep = on_screen("#action-buttons button[aria-label=\"keep\"]");
  ASSERT_TRUE(keep) << seen();
  click_at(centre(*keep));
  EXPECT_TRUE(probe.until("overlay", kPanelDisplay, "\"none\"", 5s)) << seen();
  EXPECT_TRUE(follows_the_simulator(4));
  EXPECT_EQ(records(), kSeeded);
}

TEST_P(Faults, AnEngineEndedDuringADragLeavesTheOverlaySaneAndTheNextDragMovesTheBox) {
  Probe& probe = *run_->probe;
  AtExit leave{[&] {
    run("xdotool mouseup 1");
    if (probe.ask("overlay", kPanelDisplay) != "\"none\"")
      probe.ask("main", "return await window.__CORVANE__.invoke('edit_mode', {value: false})");
  }};
  const auto box = edit_box();
  ASSERT_TRUE(box) << "no edit mode" << seen();
  const Point grab = centre(*box);
  mark_pages();

  // Half way through a drag the engine ends; the hand goes on and lets go.
  const int dx = 240, dy = 160;
  run("xdotool mousedown 1 sleep 0.2");
  drag_to({grab.x + dx / 2, grab.y + dy / 2}, 8);
  // The box follows the pointer: the drag is under way when the engine ends.
  const Point half = taken(*box, grab, {grab.x + dx / 2, grab.y + dy / 2});
  ASSERT_TRUE(frame_at(half, box->width, "half way through the drag"));
  const auto ended = end_engine();
  ASSERT_TRUE(ended) << "no web process ended";
  drag_to({grab.x + dx, grab.y + dy}, 8);
  run("xdotool sleep 0.1 mouseup 1");

  // The page comes back in edit mode with the box at its kept place; where
  // the drag had taken it shows the window beneath.
  EXPECT_TRUE(back("overlay", *ended + 3s));
  EXPECT_TRUE(shows("overlay", kPanelDisplay, "\"flex\"", *ended + 3s));
  EXPECT_TRUE(edit_mode_shows("after the engine ended during a drag"));
  const auto again = on_screen("#corvane-box");
  ASSERT_TRUE(again) << seen();
  EXPECT_EQ(*again, *box) << "a drag that was not kept moved the box";
  // Inside the box where it was dragged, outside where it stands now.
  for (const Point p : {Point{half.x + box->width - 8, half.y + box->height - 8},
                        Point{box->x + dx + box->width - 8, box->y + dy + box->height - 8}})
    EXPECT_TRUE(shows_beneath(p)) << "where the drag had taken the box";
  EXPECT_TRUE(main_table_shown("1:42.345", "2.35%", *ended + 3s));

  // A new drag takes the box where the pointer goes.
  ASSERT_TRUE(move_pointer(grab));
  run("xdotool mousedown 1 sleep 0.2");
  drag_to({grab.x + 120, grab.y + 80});
  run("xdotool sleep 0.1 mouseup 1");
  std::optional<x11::Rect> moved;
  EXPECT_TRUE(eventually(
      [&] {
        moved = on_screen("#corvane-box");
        return moved && std::abs(moved->x - box->x - 120) <= 1 &&
               std::abs(moved->y - box->y - 80) <= 1;
      },
      3s))
      << "after a drag by 120,80 the box stands at "
      << (moved ? x11::to_string(*moved) : "no place") << ", it stood at " << x11::to_string(*box);
  EXPECT_TRUE(edit_mode_shows("after a drag once the engine was back"));

  // Discarded: the box goes back, edit mode ends, the box follows the simulator.
  const auto discard = on_screen("#action-buttons button[aria-label=\"discard\"]");
  ASSERT_TRUE(discard) << seen();
  click_at(centre(*discard));
  EXPECT_TRUE(probe.until("overlay", kPanelDisplay, "\"none\"", 5s)) << seen();
  EXPECT_TRUE(follows_the_simulator(6));
  EXPECT_EQ(records(), kSeeded);
}

TEST_P(Faults, ABestSetWhileTheEngineIsGoneIsStoredAndShownOnceThePagesAreBack) {
  ASSERT_TRUE(box_shown());
  mark_pages();
  const auto ended = end_engine();
  ASSERT_TRUE(ended) << "no web process ended";
  // The lap ends at 1:41.000: a new best, and a new goal of 1:41.000 (1 %).
  run_->sim.set({"packet", "20", "best", "101000", "estimated", "101000"});
  EXPECT_TRUE(eventually(
      [&] {
        return records() == std::vector<std::string>{"1|monza|mercedes_amg_gt3_evo|100000|101000"};
      },
      3s))
      << testing::PrintToString(records());
  EXPECT_TRUE(back("overlay", *ended + 3s));
  EXPECT_TRUE(
      shows("overlay", kRows, "\"block -1.000 1:40.000 1:41.000 +1% 1:41.000 +1%\"", *ended + 3s));
  EXPECT_TRUE(main_table_shown("1:41.000", "1%", *ended + 3s));
}

TEST_P(Faults, AFullScreenGameThatMapsAndRaisesItselfInOneBurstStaysBeneathTheBoxEveryTime) {
  ASSERT_TRUE(box_shown());
  std::string game_id;
  auto game = std::make_unique<Child>(
      std::vector<std::string>{CLICK_WINDOW_EXE, kGameTitle, hex_colour(kWindowColour),
                               "fullscreen", "burst"},
      std::map<std::string, std::string>{{"DISPLAY", display()}});
  ASSERT_TRUE(eventually([&] { return game->out().find('\n') != std::string::npos; }, 10s))
      << game->err();
  game_id = game->out().substr(7, game->out().find('\n') - 7);
  const auto box = on_screen("#Target-time");
  ASSERT_TRUE(box) << seen();
  const Point p = centre(*box);
  for (int round = 1; round <= 20; ++round) {
    const size_t from = game->out().size();
    game->write_line("map");
    ASSERT_TRUE(
        eventually([&] { return game->out().find("mapped\n", from) != std::string::npos; }, 10s))
        << "round " << round << ": the game did not map" << game->err();
    const std::string game_top = x11::top_level(display(), game_id);
    EXPECT_TRUE(eventually(
        [&] {
          const auto stack = x11::stack_at(display(), p.x, p.y);
          return stack.size() >= 2 && stack[0] == x11::top_level(display(), run_->overlay_id) &&
                 std::find(stack.begin(), stack.end(), game_top) != stack.end();
        },
        3s))
        << "round " << round << ": the overlay is not above the game" << seen();
    EXPECT_TRUE(paints("#Target-time", "backgroundColor", 3)) << "round " << round;
    const size_t unmapped_from = game->out().size();
    game->write_line("unmap");
    ASSERT_TRUE(eventually(
        [&] { return game->out().find("unmapped\n", unmapped_from) != std::string::npos; }, 10s))
        << "round " << round << ": the game did not unmap";
  }
}

// Last: the engine is not started again after this.
TEST_P(Faults, AnEngineThatKeepsEndingIsGivenUpTheOverlayLeavesTheScreenAndBestsAreStillStored) {
  ASSERT_TRUE(box_shown());
  const auto box = on_screen("#Target-time");
  ASSERT_TRUE(box) << seen();
  const std::string given_up = "not loaded again";
  auto lines = [&] {
    const std::string& err = run_->app->err();
    int n = 0;
    for (size_t at = err.find(given_up); at != std::string::npos; at = err.find(given_up, at + 1))
      ++n;
    return n;
  };
  // Each end once the pages are back: an engine ended while it starts takes
  // the whole program with it inside WebKitGTK.
  int ends = 0;
  const auto first = std::chrono::steady_clock::now();
  while (lines() == 0 && ends < 5) {
    mark_pages();
    ASSERT_TRUE(end_engine()) << "no web process to end after " << ends << " ends";
    ++ends;
    const auto ended = std::chrono::steady_clock::now();
    if (!eventually([&] { return lines() > 0 || web_process() > 0; }, 3s)) break;
    if (lines() == 0) {
      ASSERT_TRUE(back("overlay", ended + 3s));
      ASSERT_TRUE(back("main", ended + 3s));
    }
  }
  const auto took = std::chrono::steady_clock::now() - first;
  ASSERT_EQ(lines(), 1) << "after " << ends << " ends in "
                        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                        << " ms:\n"
                        << run_->app->err();
  // Nothing of the overlay shows over the window beneath, and nothing of it
  // stands at the box's place.
  EXPECT_TRUE(shows_beneath(centre(*box)));
  const auto stack = x11::stack_at(display(), centre(*box).x, centre(*box).y);
  EXPECT_EQ(std::find(stack.begin(), stack.end(), x11::top_level(display(), run_->overlay_id)),
            stack.end())
      << seen();

  // The program goes on: a new best is stored, with no page to show it.
  run_->sim.set({"packet", "40", "best", "100500", "estimated", "100500"});
  EXPECT_TRUE(eventually(
      [&] {
        return records() == std::vector<std::string>{"1|monza|mercedes_amg_gt3_evo|100000|100500"};
      },
      5s))
      << testing::PrintToString(records());
  EXPECT_FALSE(run_->app->wait(0ms)) << run_->app->err();
  EXPECT_EQ(web_process(), -1) << "a web process was started again";
  EXPECT_EQ(lines(), 1) << run_->app->err();

  // And closes with its main window.
  x11::request_close(display(), run_->main_id);
  const auto code = run_->app->wait(15s);
  ASSERT_TRUE(code) << "still running after the close request";
  EXPECT_EQ(*code, 0) << run_->app->err();
}

// One suite per desktop, so that each gets its own X server and program start.
INSTANTIATE_TEST_SUITE_P(NoManager, DriverView, testing::Values(Desktop{Manager::kNone, false}));
INSTANTIATE_TEST_SUITE_P(NoManagerXcompmgr, DriverView,
                         testing::Values(Desktop{Manager::kNone, true}));
INSTANTIATE_TEST_SUITE_P(Openbox, DriverView, testing::Values(Desktop{Manager::kOpenbox, false}));
INSTANTIATE_TEST_SUITE_P(OpenboxXcompmgr, DriverView,
                         testing::Values(Desktop{Manager::kOpenbox, true}));
INSTANTIATE_TEST_SUITE_P(Xfwm4, DriverView, testing::Values(Desktop{Manager::kXfwm4, false}));
INSTANTIATE_TEST_SUITE_P(Xfwm4Xcompmgr, DriverView,
                         testing::Values(Desktop{Manager::kXfwm4, true}));
INSTANTIATE_TEST_SUITE_P(Xfwm4Compositor, DriverView,
                         testing::Values(Desktop{Manager::kXfwm4Compositing, false}));
INSTANTIATE_TEST_SUITE_P(Fluxbox, DriverView, testing::Values(Desktop{Manager::kFluxbox, false}));
INSTANTIATE_TEST_SUITE_P(FluxboxXcompmgr, DriverView,
                         testing::Values(Desktop{Manager::kFluxbox, true}));
INSTANTIATE_TEST_SUITE_P(Icewm, DriverView, testing::Values(Desktop{Manager::kIcewm, false}));
INSTANTIATE_TEST_SUITE_P(IcewmXcompmgr, DriverView,
                         testing::Values(Desktop{Manager::kIcewm, true}));
INSTANTIATE_TEST_SUITE_P(Mutter, DriverView, testing::Values(Desktop{Manager::kMutter, false}));
INSTANTIATE_TEST_SUITE_P(Kwin, DriverView, testing::Values(Desktop{Manager::kKwin, false}));
// A monitor scaled by two: twice the server's pixels for each of the program's.
INSTANTIATE_TEST_SUITE_P(NoManagerScale2, DriverView,
                         testing::Values(Desktop{Manager::kNone, false, 2}));
INSTANTIATE_TEST_SUITE_P(OpenboxScale2, DriverView,
                         testing::Values(Desktop{Manager::kOpenbox, false, 2}));
INSTANTIATE_TEST_SUITE_P(OpenboxXcompmgrScale2, DriverView,
                         testing::Values(Desktop{Manager::kOpenbox, true, 2}));

INSTANTIATE_TEST_SUITE_P(NoManager, Faults, testing::Values(Desktop{Manager::kNone, false}));
INSTANTIATE_TEST_SUITE_P(Openbox, Faults, testing::Values(Desktop{Manager::kOpenbox, false}));
INSTANTIATE_TEST_SUITE_P(OpenboxXcompmgr, Faults,
                         testing::Values(Desktop{Manager::kOpenbox, true}));

}  // namespace
