// Start-up of focuscope-sim on an empty desktop against the start of a
// trivial process (/bin/true), both as whole processes, in one run. The
// figure of interest is the ratio of the two times.
#include <benchmark/benchmark.h>

#include "spawn.h"

namespace {

void runOnce(const char* program, benchmark::State& state) {
  if (!focuscope::bench::runQuietly(program, "FOCUSCOPE_SIM_"))
    state.SkipWithError("cannot start the program");
}

void BM_TrivialProcess(benchmark::State& state) {
  for (auto _ : state) runOnce("/bin/true", state);
}

void BM_FocuscopeSimEmptyDesktop(benchmark::State& state) {
  for (auto _ : state) runOnce(FOCUSCOPE_SIM_BIN, state);
}

BENCHMARK(BM_TrivialProcess)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FocuscopeSimEmptyDesktop)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
