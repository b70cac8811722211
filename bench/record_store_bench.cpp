#include <benchmark/benchmark.h>

#include <optional>
#include <utility>
#include <vector>

#include "database.h"
#include "temp_home.h"

namespace {

// 25 tracks by 53 cars, the full vocabulary.
void BM_LoadRecords(benchmark::State& state) {
  TempHome home;
  corvane::init_database();
  auto conn = corvane::open_connection();
  if (!conn) {
    state.SkipWithError("no connection");
    return;
  }
  sqlite3_exec(conn->get(), "BEGIN", nullptr, nullptr, nullptr);
  for (int t = 0; t < 25; ++t) {
    for (int c = 0; c < 53; ++c) {
      (void)corvane::insert_record("track_" + std::to_string(t), "car_" + std::to_string(c),
                                   100000 + t * 1000, 99000 + c * 37, *conn);
    }
  }
  sqlite3_exec(conn->get(), "COMMIT", nullptr, nullptr, nullptr);
  for (auto _ : state) {
    auto records = corvane::load_records(*conn);
    benchmark::DoNotOptimize(records);
  }
}
BENCHMARK(BM_LoadRecords)->Unit(benchmark::kMicrosecond);

// One call whose inputs are not known in advance: the full latency of the chain
// of single-precision steps.
void BM_ComputeGoal(benchmark::State& state) {
  int32_t best = 102345;
  for (auto _ : state) {
    benchmark::DoNotOptimize(best);
    auto goal = corvane::compute_goal(100000, best);
    benchmark::DoNotOptimize(goal);
  }
}
BENCHMARK(BM_ComputeGoal);

// The goal of every row of a full table, as a load computes them one after the
// other; the time reported per item is the cost per row.
void BM_ComputeGoalPerRow(benchmark::State& state) {
  std::vector<std::pair<int32_t, int32_t>> rows;
  for (int t = 0; t < 25; ++t) {
    for (int c = 0; c < 53; ++c)
      rows.emplace_back(100000 + t * 1000, 99000 + c * 37);
  }
  for (auto _ : state) {
    int64_t sum = 0;
    for (auto [target, best] : rows)
      sum += corvane::compute_goal(target, best)->goal_time;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}
BENCHMARK(BM_ComputeGoalPerRow);

}  // namespace

BENCHMARK_MAIN();
