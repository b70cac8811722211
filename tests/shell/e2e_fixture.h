// What the end-to-end tests share: a private Xvfb display with openbox per
// suite, a temporary HOME per test, starts of the real program (CORVANE_EXE) or
// of the same start with a probe (HARNESS_EXE), the probe that evaluates
// scripts in a window's page, and the stand-in simulator (SIM_PAGES_EXE).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database.h"
#include "temp_home.h"
#include "x_session.h"

namespace e2e {

using namespace std::chrono_literals;

inline constexpr const char* kMainTitle = "Tarnel Corvane";
inline constexpr const char* kOverlayTitle = "Overlay - Tarnel Corvane";

// Runs the stand-in simulator once with `args`; its exit code (-1 when it hangs).
inline int sim_pages(const std::vector<std::string>& args) {
  std::vector<std::string> argv{SIM_PAGES_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  Child tool(argv, {});
  auto code = tool.wait(10s);
  if (!code || *code != 0) ADD_FAILURE() << "sim-pages failed: " << tool.err();
  return code.value_or(-1);
}

// The simulator's pages under their real names, which every start of the
// program reads: published by this object and removed again when it goes,
// so that the next test starts without a simulator.
class SimulatorPages {
 public:
  SimulatorPages() = default;
  ~SimulatorPages() { sim_pages({"remove"}); }
  SimulatorPages(const SimulatorPages&) = delete;
  SimulatorPages& operator=(const SimulatorPages&) = delete;

  // Field and value pairs, as `sim-pages set` takes them.
  void set(const std::vector<std::string>& fields) {
    std::vector<std::string> args{"set"};
    args.insert(args.end(), fields.begin(), fields.end());
    sim_pages(args);
  }
  // Both pages as the tool reads them now, for a failure message: the names
  // are shared by everything on this machine.
  std::string show() {
    Child tool({SIM_PAGES_EXE, "show"}, {});
    tool.wait(10s);
    return "\nsimulator pages:\n" + tool.out() + tool.err();
  }
};

// A script that clicks the first element matching `selector`; its answer is
// whether there was one (a page still rendering may not have it yet).
inline std::string click(const std::string& selector) {
  return "const el = document.querySelector('" + selector + "'); if (el) el.click(); return !!el";
}

// A start of `program` on the display of `x`, with the HOME of `home`.
inline std::unique_ptr<Child> start_program(const char* program, const TempHome& home,
                                            const XSession& x) {
  std::map<std::string, std::string> env{{"HOME", home.home().string()}, {"DISPLAY", x.display()}};
  if (x.desktop().scale != 1) env["GDK_SCALE"] = std::to_string(x.desktop().scale);
  // Under ASan: full stacks, so that the suppressions of GTK's one-time
  // allocations can match them.
  if (const char* asan = std::getenv("ASAN_OPTIONS")) {
    env["ASAN_OPTIONS"] = std::string(asan) + ":fast_unwind_on_malloc=0";
    env["LSAN_OPTIONS"] = "suppressions=" LSAN_SUPPRESSIONS;
  }
  return std::make_unique<Child>(
      std::vector<std::string>{program}, env,
      std::vector<std::string>{"WAYLAND_DISPLAY", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                               "XDG_CONFIG_HOME", "GDK_SCALE"});
}

// One record in the record file under the current HOME.
inline bool seed_record(const char* track, const char* car, int target, int best) {
  corvane::init_database();
  auto c = corvane::open_connection();
  return c && corvane::insert_record(track, car, target, best, *c);
}

class EndToEnd : public testing::Test {
 protected:
  static void SetUpTestSuite() { x_ = new XSession(); }
  static void TearDownTestSuite() {
    delete x_;
    x_ = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(x_->display().empty()) << "Xvfb did not start";
    // A test that did not get to remove its pages must not make this one live.
    sim_pages({"remove"});
  }

  std::unique_ptr<Child> start(const char* program) { return start_program(program, home_, *x_); }

  void seed_record(const char* track, const char* car, int target, int best) {
    ASSERT_TRUE(e2e::seed_record(track, car, target, best));
  }

  bool both_windows_shown() {
    return !x_->window(kMainTitle).empty() && !x_->window(kOverlayTitle).empty();
  }

  static inline XSession* x_ = nullptr;
  TempHome home_;
};

// A probe of shell_harness: evaluates `body` in the page of `label`.
class Probe {
 public:
  explicit Probe(Child& child) : child_(child) {}
  std::string ask(const std::string& label, const std::string& body,
                  std::chrono::milliseconds timeout = 20s) {
    return send(label + "\t" + body, timeout);
  }
  // One line to the probe; its answer.
  std::string send(const std::string& line, std::chrono::milliseconds timeout = 20s) {
    child_.write_line(line);
    std::string answer;
    eventually(
        [&] {
          const std::string& out = child_.out();
          size_t at = out.find("@probe ", seen_);
          if (at == std::string::npos) return false;
          size_t end = out.find('\n', at);
          if (end == std::string::npos) return false;
          answer = out.substr(at + 7, end - at - 7);
          // "ok <json>" gives the JSON; an error keeps its "err " mark.
          if (answer.starts_with("ok ")) answer.erase(0, 3);
          seen_ = end + 1;
          return true;
        },
        timeout);
    return answer;
  }
  // Asks until the answer is `want`.
  bool until(const std::string& label, const std::string& body, const std::string& want,
             std::chrono::milliseconds timeout = 30s) {
    return eventually([&] { return ask(label, body) == want; }, timeout);
  }
  // Until the window shows its application page, loaded; before the navigation
  // commits, a new web view reports its empty initial document as complete.
  bool until_loaded(const std::string& label) {
    return until(label,
                 "return location.origin === 'corvane://localhost' && "
                 "document.readyState === 'complete' && !!window.__CORVANE__",
                 "true");
  }

 private:
  Child& child_;
  size_t seen_ = 0;
};

}  // namespace e2e
