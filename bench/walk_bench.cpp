// The visible-text walk and line assembly on generated worlds in virtual time
// with no latency: the cost of the core and the simulated desktop per visited
// node. Also the grouping alone against n log n, and focuscope-sim end to end
// on a 5,000-node world against its start-up on the empty desktop.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/sim/sim_desktop.h"
#include "spawn.h"
#include "tables.h"
#include "text/lines.h"
#include "world_gen.h"

namespace {

using namespace focuscope;

// Walk plus grouping over the whole tree (no depth or character limit binds),
// CPU time per visited node as the counter "cpu_per_node" (seconds).
void BM_WalkAndGroup(benchmark::State& state) {
  bench::WorldShape shape;
  shape.nodes = int(state.range(0));
  auto desktop = sim::SimDesktop::fromJson(bench::generateWorld(shape), sim::virtualTime());
  ax::Element window = desktop->element("bench", "w");
  std::int64_t visited = 0;
  std::size_t lines = 0;
  for (auto _ : state) {
    auto result = orderedVisibleTextLinesTagged(*desktop, window, 1000, INT64_MAX / 4,
                                                desktop->now() + std::chrono::hours(1),
                                                std::nullopt, std::nullopt);
    visited += result.stats.nodes;
    lines = result.lines.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["nodes"] = double(visited) / double(state.iterations());
  state.counters["lines"] = double(lines);
  state.counters["cpu_per_node"] = benchmark::Counter(
      double(visited), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WalkAndGroup)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Fragments in rows of eight, shuffled, as a walk of a page would give them.
std::vector<AXTextFragment> rows(std::int64_t n) {
  std::vector<AXTextFragment> fragments;
  fragments.reserve(std::size_t(n));
  std::vector<std::int64_t> slots(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) slots[std::size_t(i)] = i;
  std::shuffle(slots.begin(), slots.end(), std::mt19937(7));
  for (std::int64_t i = 0; i < n; ++i) {
    std::int64_t slot = slots[std::size_t(i)];
    // A little jitter so that the tolerances come into play.
    double jitter = double((slot * 7) % 5) * 0.7;
    fragments.emplace_back(
        "w" + std::to_string(i), "AXStaticText",
        ax::Rect{double(slot % 8) * 120 + jitter, double(slot / 8) * 20 + jitter, 110, 16}, i);
  }
  return fragments;
}

void BM_Grouping(benchmark::State& state) {
  std::vector<AXTextFragment> fragments = rows(state.range(0));
  for (auto _ : state) {
    auto lines = groupFragmentsIntoTextLines(fragments, ax::Rect{0, 0, 500, 500});
    benchmark::DoNotOptimize(lines);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Grouping)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 18)
    ->Complexity(benchmark::oNLogN)
    ->Unit(benchmark::kMillisecond);

// Runs focuscope-sim once on `world` (empty: no world) and waits for it.
void runSimOnce(const std::string& world, benchmark::State& state) {
  if (!bench::runQuietly(FOCUSCOPE_SIM_BIN, "FOCUSCOPE_SIM_", {"FOCUSCOPE_SIM_DESKTOP=" + world})) {
    state.SkipWithError("cannot start focuscope-sim");
  }
}

void BM_SimEmptyDesktop(benchmark::State& state) {
  for (auto _ : state) runSimOnce("", state);
}
BENCHMARK(BM_SimEmptyDesktop)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SimCapture5000Nodes(benchmark::State& state) {
  bench::WorldShape shape;
  shape.nodes = 5000;
  shape.textEvery = 20;  // 250 short texts: the walk stays below the soft limit
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("focuscope-bench-" + std::to_string(getpid()) + ".json");
  std::ofstream(path) << bench::generateWorld(shape);
  for (auto _ : state) runSimOnce(path.string(), state);
  std::filesystem::remove(path);
}
BENCHMARK(BM_SimCapture5000Nodes)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
