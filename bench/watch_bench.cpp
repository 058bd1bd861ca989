// One answer of the focus watcher, whole processes: a "read" written to
// focuscope-sim --watch-focused and its JSON line read back, against the same
// round trip through /bin/cat (a line echoed), in one run. The figure of
// interest is the ratio of the two times.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kWorld =
    R"({"frontmost":"ed","apps":[{"id":"ed","pid":7,"bundleId":"com.example.ed",
  "name":"Editor","focused":"f","windows":[{"id":"w","title":"Draft","children":[
  {"id":"f","role":"AXTextArea","value":"Dear team,\nthe notes are attached."}]}]}]})";

// A program with pipes on its standard input and output.
class Child {
 public:
  Child(const char* program, std::vector<std::string> args, const std::string& worldPath) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv = {const_cast<char*>(program)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      if (std::string(*e).rfind("FOCUSCOPE_SIM_", 0) != 0) env.push_back(*e);
    }
    env.push_back("FOCUSCOPE_SIM_DESKTOP=" + worldPath);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, program, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Child() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  bool ok() const { return pid_ > 0; }
  bool send(const std::string& line) {
    return write(in_, line.data(), line.size()) == ssize_t(line.size());
  }
  // Reads up to and including the next line feed.
  bool readLine() {
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        buffer_.erase(0, nl + 1);
        return true;
      }
      char chunk[4096];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, std::size_t(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffer_;
};

std::string worldFile() {
  char path[] = "/tmp/focuscope-watch-bench-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  std::string text = kWorld;
  bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
  close(fd);
  return ok ? path : std::string();
}

void roundTrips(benchmark::State& state, const char* program, std::vector<std::string> args,
                bool initialLine) {
  signal(SIGPIPE, SIG_IGN);
  std::string world = worldFile();
  {
    Child child(program, std::move(args), world);
    if (!child.ok() || (initialLine && !child.readLine())) {
      state.SkipWithError("cannot start the program");
    } else {
      for (auto _ : state) {
        if (!child.send("read\n") || !child.readLine()) {
          state.SkipWithError("no answer");
          break;
        }
      }
    }
  }
  unlink(world.c_str());
}

void BM_EchoThroughCat(benchmark::State& state) { roundTrips(state, "/bin/cat", {}, false); }

void BM_WatcherRead(benchmark::State& state) {
  roundTrips(state, FOCUSCOPE_SIM_BIN, {"--watch-focused"}, true);
}

BENCHMARK(BM_EchoThroughCat)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WatcherRead)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
