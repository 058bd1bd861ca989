// Start-up of focuscope-sim on an empty desktop against the start of a
// trivial process (/bin/true), both as whole processes, in one run. The
// figure of interest is the ratio of the two times.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

// Starts the program with its output sent to /dev/null and waits for it.
void runOnce(const char* program, benchmark::State& state) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv = {const_cast<char*>(program), nullptr};
  std::vector<std::string> env = {"FOCUSCOPE_SIM_DESKTOP="};
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("FOCUSCOPE_SIM_", 0) != 0) envp.push_back(*e);
  }
  envp.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, program, &actions, nullptr, argv.data(), envp.data()) != 0) {
    state.SkipWithError("cannot start the program");
  } else {
    int status = 0;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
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
