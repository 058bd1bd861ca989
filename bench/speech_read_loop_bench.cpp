// orvane-speech's read loop on long streams of small requests that need no
// engine work, against `cat` of the same bytes to /dev/null (the floor: what
// reading the input costs at all), and its peak memory as the input grows.
// Whole processes, in one run; the figures of interest are requests a second
// (goal: at least 100,000) and the ratio to the floor, and a peak memory that
// stays flat as the input grows.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Files {
  fs::path dir;
  fs::path scenarioOld;  // below version 26: every request answered without the engine
  Files() {
    dir = fs::temp_directory_path() / ("speech-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    scenarioOld = dir / "old-os.json";
    std::ofstream(scenarioOld) << R"({"osVersion": "25.0.0"})";
  }
  ~Files() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // `count` lines of the kind, written once per distinct input.
  fs::path input(const std::string& kind, long count) {
    fs::path path = dir / (kind + "-" + std::to_string(count) + ".jsonl");
    if (fs::exists(path)) return path;
    std::ofstream out(path, std::ios::binary);
    std::string line;
    for (long i = 0; i < count; ++i) {
      line = kind == "cancel"
                 ? R"({"id":"r)" + std::to_string(i) + R"(","command":"cancel","targetId":"none"})"
                 : R"({"id":"r)" + std::to_string(i) +
                       R"(","command":"status","languages":["en-US"]})";
      out << line << '\n';
    }
    return path;
  }
};

Files& files() {
  static Files f;
  return f;
}

// Runs the program with standard input from `input` and output to /dev/null;
// returns its peak resident memory in kilobytes.
long runWithInput(const std::vector<std::string>& argvStrings, const fs::path& input,
                  const std::string& scenario, benchmark::State& state) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> argv = argvStrings;
  std::vector<char*> argp;
  for (auto& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("ORVANE_SPEECH_SIM", 0) != 0) env.emplace_back(*e);
  }
  env.push_back("ORVANE_SPEECH_SIM=" + scenario);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  long maxRssKb = 0;
  if (posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) {
    state.SkipWithError("cannot start the program");
  } else {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the program failed");
    maxRssKb = usage.ru_maxrss;
  }
  posix_spawn_file_actions_destroy(&actions);
  return maxRssKb;
}

constexpr long kRequests = 200000;

void BM_CatFloor(benchmark::State& state) {
  fs::path input = files().input("cancel", kRequests);
  for (auto _ : state) runWithInput({"/bin/cat"}, input, "", state);
  state.SetItemsProcessed(state.iterations() * kRequests);
}

// "cancel" naming no running command: decoded, dispatched, no reply.
void BM_ReadLoopCancel(benchmark::State& state) {
  fs::path input = files().input("cancel", kRequests);
  for (auto _ : state) runWithInput({ORVANE_SPEECH_SIM_BIN}, input, "", state);
  state.SetItemsProcessed(state.iterations() * kRequests);
}

// Below version 26: every request answered with the fixed status, one line
// written per request.
void BM_ReadLoopUnsupportedReplies(benchmark::State& state) {
  fs::path input = files().input("status", kRequests);
  for (auto _ : state)
    runWithInput({ORVANE_SPEECH_SIM_BIN}, input, files().scenarioOld.string(), state);
  state.SetItemsProcessed(state.iterations() * kRequests);
}

// Peak memory against the input's length: flat, bounded by the line limit.
void BM_PeakMemory(benchmark::State& state) {
  fs::path input = files().input("cancel", state.range(0));
  long rss = 0;
  for (auto _ : state) rss = runWithInput({ORVANE_SPEECH_SIM_BIN}, input, "", state);
  state.counters["inputMB"] = static_cast<double>(fs::file_size(input)) / 1e6;
  state.counters["peakRssKB"] = static_cast<double>(rss);
}

BENCHMARK(BM_CatFloor)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLoopCancel)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLoopUnsupportedReplies)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakMemory)
    ->Arg(1000)
    ->Arg(2000000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
