/*
 * Times serve_asset on the largest .js entry of the embedded asset table, addressed under the app
 * origin. The label shows its path, its stored size and its served size, and the benchmark skips
 * with an error when the table holds no script.
 */
#include <benchmark/benchmark.h>

#include <algorithm>

#include "assets.h"
#include "embedded.h"

namespace {

// The whole answer to one request: lookup and a fresh decompression.
void BM_ServeLargestScript(benchmark::State& state) {
  const auto& table = corvane::generated::embedded_assets();
  const corvane::shell::AssetEntry* largest = nullptr;
  for (const auto& entry : table.entries) {
    // Only a strictly larger stream replaces the current pick, so of equal sizes the first entry
    // found wins.
    if (entry.path.ends_with(".js") && (!largest || entry.stream.size() > largest->stream.size())) {
      largest = &entry;
    }
  }
  if (largest == nullptr) {
    state.SkipWithError("no script in the table");
    return;
  }
  std::string address = std::string(corvane::shell::kAppOrigin) + std::string(largest->path);
  size_t bytes = 0;
  for (auto _ : state) {
    auto asset = corvane::shell::serve_asset(table, address);
    bytes = asset ? asset->bytes.size() : 0;
    benchmark::DoNotOptimize(asset);
  }
  state.SetLabel(std::string(largest->path) + " " + std::to_string(largest->stream.size()) +
                 " -> " + std::to_string(bytes) + " bytes");
}
BENCHMARK(BM_ServeLargestScript)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
