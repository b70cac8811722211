/*
 * Benchmarks the telemetry cycle against a record store holding every track and car of the
 * simulator's vocabulary, and against shared pages written in-process by PageWriter. World builds
 * the store in a temporary home and loads it into a CountingApp's state. LivePages writes a
 * running session's fields, which SimPageReader reads back for telemetry_cycle. The cycle's parts,
 * the page reads and the record lookup, are also timed on their own. A final run of 100,000 cycles
 * reports how many file descriptors and memory mappings the process gained.
 */
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "commands.h"
#include "sim_page_writer.h"
#include "telemetry.h"
#include "temp_home.h"

namespace {

using corvane::simtool::PageWriter;

// Counts the sends and keeps nothing, so millions of cycles cost no memory.
class CountingApp : public corvane::AppHandle {
 public:
  // The store manages app_state, so anything that reaches the state through state() finds the same
  // AppState the benchmarks fill.
  CountingApp() { store_.manage(app_state); }
  corvane::StateStore& state() override { return store_; }
  // Both emits count one send and report success, so the cycle's sending path runs in full while
  // the payload is dropped.
  corvane::ShellStatus emit_to(std::string_view, std::string_view, std::string) override {
    ++sent;
    return {};
  }
  corvane::ShellStatus emit_all(std::string_view, std::string) override {
    ++sent;
    return {};
  }
  // No windows exist: get_window yields null and build_window fails, so a path that needs a window
  // finds none.
  std::shared_ptr<corvane::Window> get_window(std::string_view) override { return nullptr; }
  corvane::Expected<std::shared_ptr<corvane::Window>, corvane::ShellError> build_window(
      const corvane::WindowBuilder&) override {
    return corvane::unexpected(corvane::ShellError{"no windows here"});
  }
  // The task is dropped without running, so nothing the cycle spawns adds to the measured time.
  void spawn(std::function<void()>) override {}

  // Shared with the store; World fills its database handle and its record list.
  std::shared_ptr<corvane::AppState> app_state = std::make_shared<corvane::AppState>();
  // Total of emit_to and emit_all calls since construction; the sends_per_cycle counters are
  // derived from it.
  long sent = 0;

 private:
  corvane::StateStore store_;
};

// The process id keeps the page names of concurrent benchmark processes apart; for example, role
// "static" in process 4242 gives a name ending in "corvane-bench-4242-static".
std::string page_name(const char* role) {
  return "Local\\corvane-bench-" + std::to_string(::getpid()) + "-" + role;
}

// The simulator's tracks and cars as the main page offers them.
constexpr const char* kTracks[] = {
    "barcelona",   "brands_hatch",   "cota",         "donington",       "hungaroring",
    "imola",       "indianapolis",   "kyalami",      "laguna_seca",     "misano",
    "monza",       "mount_panorama", "nurburgring",  "nurburgring_24h", "oulton_park",
    "paul_ricard", "red_bull_ring",  "silverstone",  "snetterton",      "Spa",
    "suzuka",      "Valencia",       "watkins_glen", "zandvoort",       "Zolder"};
constexpr const char* kCars[] = {"alpine_a110_gt4",
                                 "amr_v12_vantage_gt3",
                                 "amr_v8_vantage_gt3",
                                 "amr_v8_vantage_gt4",
                                 "audi_r8_gt4",
                                 "audi_r8_lms",
                                 "audi_r8_lms_evo",
                                 "audi_r8_lms_gt2",
                                 "audi_r8_lms_evo_ii",
                                 "bentley_continental_gt3_2016",
                                 "bentley_continental_gt3_2018",
                                 "bmw_m2_cs_racing",
                                 "bmw_m4_gt3",
                                 "bmw_m4_gt4",
                                 "bmw_m6_gt3",
                                 "chevrolet_camaro_gt4r",
                                 "ferrari_296_gt3",
                                 "ferrari_488_challenge_evo",
                                 "ferrari_488_gt3",
                                 "ferrari_488_gt3_evo",
                                 "ginetta_g55_gt4",
                                 "honda_nsx_gt3",
                                 "honda_nsx_gt3_evo",
                                 "jaguar_g3",
                                 "ktm_xbow_gt2",
                                 "ktm_xbow_gt4",
                                 "lamborghini_gallardo_rex",
                                 "lamborghini_huracan_gt3",
                                 "lamborghini_huracan_gt3_evo",
                                 "lamborghini_huracan_gt3_evo2",
                                 "lamborghini_huracan_st",
                                 "lamborghini_huracan_st_evo2",
                                 "lexus_rc_f_gt3",
                                 "maserati_mc20_gt2",
                                 "maserati_mc_gt4",
                                 "mclaren_570s_gt4",
                                 "mclaren_650s_gt3",
                                 "mclaren_720s_gt3",
                                 "mclaren_720s_gt3_evo",
                                 "mercedes_amg_gt2",
                                 "mercedes_amg_gt3",
                                 "mercedes_amg_gt3_evo",
                                 "mercedes_amg_gt4",
                                 "nissan_gt_r_gt3_2017",
                                 "nissan_gt_r_gt3_2018",
                                 "porsche_718_cayman_gt4_mr",
                                 "porsche_935",
                                 "porsche_991_gt2_rs_mr",
                                 "porsche_991_gt3_r",
                                 "porsche_991ii_gt3_cup",
                                 "porsche_991ii_gt3_r",
                                 "porsche_992_gt3_cup",
                                 "porsche_992_gt3_r"};
// 25 tracks by 53 cars; the live benchmark's check that the found record has id 1325 relies on
// this count.
static_assert(std::size(kTracks) * std::size(kCars) == 1325);

// Every pair of the vocabulary with a best, in a record file of a temporary home.
struct World {
  // Members are initialized before this body runs, so TempHome is constructed before init_database
  // and open_connection are called.
  World() {
    corvane::init_database();
    auto connection = corvane::open_connection();
    // Without a connection there is nothing to measure, so the process stops.
    if (!connection) std::abort();
    // One transaction around the 1325 inserts commits them together rather than one statement at a
    // time.
    sqlite3_exec(connection->get(), "BEGIN", nullptr, nullptr, nullptr);
    // n counts pairs in loading order, so Zolder with porsche_992_gt3_r is loaded 1325th; targets
    // cycle through 25 values and bests through 53.
    int n = 0;
    for (const char* track : kTracks) {
      for (const char* car : kCars) {
        (void)corvane::insert_record(track, car, 100000 + n % 25 * 1000, 99000 + n % 53 * 37,
                                     *connection);
        ++n;
      }
    }
    sqlite3_exec(connection->get(), "COMMIT", nullptr, nullptr, nullptr);
    **app.app_state->db.lock() = std::move(connection).value();
    **app.app_state->records->lock() = corvane::get_records(app);
    // The telemetry state points at this World's app, so a World must not be copied or moved while
    // the state is used; it shares the app's record list instead of copying it.
    telemetry.app = &app;
    telemetry.records = app.app_state->records;
  }
  // Declared first, so it is constructed before app and telemetry and destroyed after them.
  TempHome home;
  CountingApp app;
  corvane::TelemetryState telemetry;
};

// The simulator live on the pair that is loaded last, so the lookup visits every record, in the
// letter case of the simulator.
struct LivePages {
  // The names are declared before the writers, so both strings exist when the writers'
  // constructors receive them.
  LivePages()
      : static_name(page_name("static")),
        graphics_name(page_name("graphics")),
        statics(static_name, corvane::kStaticPageSize),
        graphics(graphics_name, corvane::kGraphicsPageSize) {
    // These differ in letter case from the stored Zolder and porsche_992_gt3_r; the live benchmark
    // runs only if the lookup still finds the stored pair.
    statics.set_text(corvane::sim_offset::kTrack, "zolder");
    statics.set_text(corvane::sim_offset::kCarModel, "Porsche_992_GT3_R");
    graphics.set_int(corvane::sim_offset::kStatus, corvane::kLiveStatus);
    // Packet 1000 differs from the 0 that the live loops reset last_packet_id to, so every cycle
    // treats it as new.
    graphics.set_int(corvane::sim_offset::kPacketId, 1000);
    graphics.set_int(corvane::sim_offset::kBestTime, 200000);  // never a new best
    graphics.set_int(corvane::sim_offset::kEstimatedLapTime, 123456);
    graphics.set_int(corvane::sim_offset::kIsValidLap, 1);
  }
  // Both pages are removed when the benchmark that owns them ends.
  ~LivePages() {
    corvane::simtool::remove_page(static_name);
    corvane::simtool::remove_page(graphics_name);
  }
  std::string static_name, graphics_name;
  PageWriter statics, graphics;
};

// One live cycle, steps 1 to 13 without the pause: both pages read, the full lookup, a new
// packet each time, so the difference is computed and sent in every cycle.
void BM_LiveCycle(benchmark::State& state) {
  World world;
  LivePages pages;
  corvane::SimPageReader reader(pages.static_name, pages.graphics_name);
  corvane::telemetry_cycle(world.telemetry, reader);  // status, graphic, empty goal record
  corvane::telemetry_cycle(world.telemetry, reader);  // the goal record
  // Record 1325 is the last pair loaded; any other match means the timed cycles would not cover
  // the full lookup.
  if (!world.telemetry.last_record || world.telemetry.last_record->id != 1325) {
    state.SkipWithError("the live pair was not found");
    return;
  }
  for (auto _ : state) {
    // Clearing the last difference as well forces the goal difference to be computed and sent
    // again in each timed cycle.
    world.telemetry.last_packet_id = 0;  // the page's packet is new again
    world.telemetry.last_goal_diff.reset();
    benchmark::DoNotOptimize(corvane::telemetry_cycle(world.telemetry, reader));
  }
  // kAvgIterations divides the total sends by the iteration count, giving sends per cycle.
  state.counters["sends_per_cycle"] =
      benchmark::Counter(static_cast<double>(world.app.sent), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LiveCycle)->Unit(benchmark::kMicrosecond);

// No simulator: both pages missing, nothing matches, nothing is sent.
void BM_IdleCycle(benchmark::State& state) {
  World world;
  corvane::SimPageReader reader(page_name("absent-static"), page_name("absent-graphics"));
  corvane::telemetry_cycle(world.telemetry, reader);  // the one status 0
  for (auto _ : state) {
    benchmark::DoNotOptimize(corvane::telemetry_cycle(world.telemetry, reader));
  }
  // One is subtracted for the warm-up cycle's status send, so idle cycles that send nothing show
  // 0.
  state.counters["sends_per_cycle"] = benchmark::Counter(static_cast<double>(world.app.sent - 1),
                                                         benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_IdleCycle)->Unit(benchmark::kMicrosecond);

// The parts of a cycle, to see where its time goes.
void BM_ReadLivePages(benchmark::State& state) {
  LivePages pages;
  for (auto _ : state) {
    benchmark::DoNotOptimize(corvane::read_static_page(pages.static_name));
    benchmark::DoNotOptimize(corvane::read_graphics_page(pages.graphics_name));
  }
}
BENCHMARK(BM_ReadLivePages)->Unit(benchmark::kMicrosecond);

void BM_ReadMissingPages(benchmark::State& state) {
  // These names are never created, so each read meets missing pages.
  const std::string statics = page_name("absent-static");
  const std::string graphics = page_name("absent-graphics");
  for (auto _ : state) {
    benchmark::DoNotOptimize(corvane::read_static_page(statics));
    benchmark::DoNotOptimize(corvane::read_graphics_page(graphics));
  }
}
BENCHMARK(BM_ReadMissingPages)->Unit(benchmark::kMicrosecond);

void BM_FindLastOf1325Records(benchmark::State& state) {
  World world;
  // The list stays locked for the whole run, so only the lookup is timed.
  auto records = world.app.app_state->records->lock();
  for (auto _ : state) {
    benchmark::DoNotOptimize(corvane::find_record(**records, "zolder", "Porsche_992_GT3_R"));
  }
}
BENCHMARK(BM_FindLastOf1325Records)->Unit(benchmark::kMicrosecond);

long count_entries(const char* dir_path) {
  long count = 0;
  // A directory that cannot be opened counts as empty.
  if (DIR* dir = ::opendir(dir_path)) {
    while (const dirent* entry = ::readdir(dir)) {
      // Skips "." and ".." and hidden names. On /proc/self/fd the descriptor held by opendir is
      // counted too, but it appears in both counts, so it cancels out in the growth.
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
  }
  return count;
}

long count_mappings() {
  // Each line of /proc/self/maps is one mapping; if the file cannot be read, the count is 0.
  std::ifstream maps("/proc/self/maps");
  long lines = 0;
  for (std::string line; std::getline(maps, line);)
    ++lines;
  return lines;
}

// 100,000 cycles, alternating live and idle, and what they leave open.
void BM_HundredThousandCycles(benchmark::State& state) {
  World world;
  LivePages pages;
  corvane::SimPageReader live(pages.static_name, pages.graphics_name);
  corvane::SimPageReader idle(page_name("absent-static"), page_name("absent-graphics"));
  long fd_growth = 0, map_growth = 0;
  for (auto _ : state) {
    // Counts are taken just before and after the 100,000 cycles, so a cycle that leaves a
    // descriptor or mapping open raises the growth.
    const long fds = count_entries("/proc/self/fd");
    const long maps = count_mappings();
    // Even cycles read the live pages and odd ones the missing pages, so every cycle switches
    // between a present and an absent simulator.
    for (int i = 0; i < 100000; ++i) {
      // Reset so each live cycle sees its packet as new.
      world.telemetry.last_packet_id = 0;
      corvane::telemetry_cycle(world.telemetry, i % 2 == 0 ? live : idle);
    }
    fd_growth += count_entries("/proc/self/fd") - fds;
    map_growth += count_mappings() - maps;
  }
  state.counters["fd_growth"] = static_cast<double>(fd_growth);
  state.counters["mapping_growth"] = static_cast<double>(map_growth);
}
// A single iteration is enough, since the growth figures count what 100,000 cycles left open.
BENCHMARK(BM_HundredThousandCycles)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
