// focuscope's capture of the project's GTK window on a Wayland session
// (headless sway) against the same capture on an X11 session (Xvfb and
// openbox), in one run: both sessions up at once, whole processes taking
// turns, wall time, a selection reported so that no clipboard wait is
// included. `ratio` is the Wayland median over the X11 median; goal at most
// 1.2. Both sessions belong to the user running the benchmark (run it
// through tests/desktop/as-user.sh when root: sway refuses root).
//
// BM_GnomeVsSway: the paste and the full capture on a GNOME session
// (headless mutter: keys through its remote desktop service, the bundle id
// from the session bus) against the same on headless sway, in one run,
// same window, whole processes taking turns. `paste_ratio` and `ratio` are
// the GNOME medians over the sway medians; goal at most 1.5.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "median.h"
#include "support/process.h"
#include "support/session_script.h"

extern char** environ;

namespace {

// One test session with the test window, started by tests/desktop/session.sh.
class Desk {
 public:
  explicit Desk(const std::string& kind) {
    try {
      testsupport::startScriptSession(session_, DESKTOP_DIR, "/tmp/focuscope-bench-XXXXXX", {kind});
    } catch (const std::exception& e) {
      skip = "no " + kind + " session: " + e.what();
      return;
    }
    if (session_.unavailable) {
      skip = "no " + kind + " session: " + *session_.unavailable;
      return;
    }
    startWindow();
    // A selection the accessibility interface reports: no clipboard stage.
    std::ofstream(session_.dir / "control", std::ios::app) << "select text 6 10\n";
    waitFor("done 1");
  }
  ~Desk() {
    if (window_ > 0) {
      kill(window_, SIGTERM);
      waitpid(window_, nullptr, 0);
    }
    testsupport::stopScriptSession(session_, DESKTOP_DIR);
  }

  // Wall seconds of one capture with `args`; 0 when it misses the window.
  double capture(const std::vector<std::string>& args) const {
    testsupport::RunOptions options;
    options.args = args;
    options.env = session_.env;
    testsupport::RunResult r = testsupport::run(FOCUSCOPE_BIN, options);
    if (r.exitStatus != 0 || r.out.find("\"selectedText\":\"line\"") == std::string::npos) {
      std::cerr << "capture missed the window: " << r.out << r.err << "\n";
      return 0;
    }
    return r.wall.count();
  }

  // Wall seconds of one paste, which replaces the selected "line" with the
  // clipboard's "line"; the selection is made again afterwards (untimed).
  double paste() {
    testsupport::RunOptions options;
    options.args = {"--paste"};
    options.env = session_.env;
    testsupport::RunResult r = testsupport::run(FOCUSCOPE_BIN, options);
    // The toolkit inserts the clipboard's text when its read of it ends,
    // after focuscope has ended: the new selection waits for that.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    command("select text 6 10");
    if (r.exitStatus != 0 || r.err != "[focuscope] paste: posted Cmd+V\n") {
      std::cerr << "paste failed: " << r.err << "\n";
      return 0;
    }
    return r.wall.count();
  }

  // Runs a shell command line in the session.
  void shell(const std::string& line) const {
    testsupport::RunOptions options;
    options.args = {"-c", line};
    options.env = session_.env;
    testsupport::run("/bin/sh", options);
  }

  // Sends the test window one command and waits until it is done.
  void command(const std::string& line) {
    std::ofstream(session_.dir / "control", std::ios::app) << line << "\n";
    waitFor("done " + std::to_string(++commands_));
  }

  std::string skip;

 private:
  void startWindow() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const auto& [name, value] : session_.env) {
      if (!value.empty()) env.push_back(name + "=" + value);
    }
    std::vector<std::string> args = {"/usr/bin/python3", std::string(DESKTOP_DIR) + "/testwin.py",
                                     (session_.dir / "control").string()};
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string log = (session_.dir / "window.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn(&window_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    waitFor("ready");
  }
  void waitFor(const std::string& line) const {
    for (int i = 0; i < 1500; ++i) {
      if (testsupport::readWholeFile(session_.dir / "control.ready").find(line + "\n") !=
          std::string::npos)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("the test window did not report " + line);
  }

  testsupport::ScriptSession session_;
  pid_t window_ = 0;
  int commands_ = 1;
};

void BM_WaylandVsX11(benchmark::State& state) {
  const int runs = static_cast<int>(state.range(0));
  Desk x11("x11");
  Desk wayland("wayland");
  for (const Desk* desk : {&x11, &wayland}) {
    if (!desk->skip.empty()) return state.SkipWithError(desk->skip.c_str());
  }
  std::map<std::string, std::vector<double>> times;
  int failed = 0;
  for (auto _ : state) {
    for (int i = 0; i < runs + 2; ++i) {
      for (const char* mode : {"full", "focused"}) {
        std::vector<std::string> args;
        if (std::string(mode) == "focused") args.push_back("--focused-only");
        double onX11 = x11.capture(args);
        double onWayland = wayland.capture(args);
        // The first two rounds warm the toolkits' accessible objects up; a
        // round where a capture missed (the hard timeout on a loaded
        // machine) is left out and counted.
        if (onX11 == 0 || onWayland == 0) ++failed;
        if (i < 2 || onX11 == 0 || onWayland == 0) continue;
        times[std::string(mode) + "_x11"].push_back(onX11);
        times[std::string(mode) + "_wayland"].push_back(onWayland);
      }
    }
  }
  state.counters["failed_rounds"] = failed;
  state.counters["x11_ms"] = median(times["full_x11"]) * 1e3;
  state.counters["wayland_ms"] = median(times["full_wayland"]) * 1e3;
  state.counters["ratio"] = median(times["full_wayland"]) / median(times["full_x11"]);
  state.counters["focused_x11_ms"] = median(times["focused_x11"]) * 1e3;
  state.counters["focused_wayland_ms"] = median(times["focused_wayland"]) * 1e3;
  state.counters["focused_ratio"] = median(times["focused_wayland"]) / median(times["focused_x11"]);
}

BENCHMARK(BM_WaylandVsX11)->Arg(31)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GnomeVsSway(benchmark::State& state) {
  const int runs = static_cast<int>(state.range(0));
  Desk sway("wayland");
  Desk gnome("gnome");
  for (const Desk* desk : {&sway, &gnome}) {
    if (!desk->skip.empty()) return state.SkipWithError(desk->skip.c_str());
  }
  // The clipboard holds the selected word: a paste leaves the text as it was.
  sway.shell("printf line | wl-copy -t text/plain\\;charset=utf-8");
  gnome.shell("printf line | /usr/bin/python3 " DESKTOP_DIR
              "/gnome_remote.py write 'text/plain;charset=utf-8'");
  std::map<std::string, std::vector<double>> times;
  int failed = 0;
  for (auto _ : state) {
    for (int i = 0; i < runs + 2; ++i) {
      double onSway = sway.capture({});
      double onGnome = gnome.capture({});
      double pasteSway = sway.paste();
      double pasteGnome = gnome.paste();
      // The first two rounds warm the toolkits up; a missed round is left
      // out and counted.
      if (onSway == 0 || onGnome == 0 || pasteSway == 0 || pasteGnome == 0) ++failed;
      if (i < 2) continue;
      if (onSway > 0 && onGnome > 0) {
        times["full_sway"].push_back(onSway);
        times["full_gnome"].push_back(onGnome);
      }
      if (pasteSway > 0 && pasteGnome > 0) {
        times["paste_sway"].push_back(pasteSway);
        times["paste_gnome"].push_back(pasteGnome);
      }
    }
  }
  state.counters["failed_rounds"] = failed;
  state.counters["sway_ms"] = median(times["full_sway"]) * 1e3;
  state.counters["gnome_ms"] = median(times["full_gnome"]) * 1e3;
  state.counters["ratio"] = median(times["full_gnome"]) / median(times["full_sway"]);
  state.counters["paste_sway_ms"] = median(times["paste_sway"]) * 1e3;
  state.counters["paste_gnome_ms"] = median(times["paste_gnome"]) * 1e3;
  state.counters["paste_ratio"] = median(times["paste_gnome"]) / median(times["paste_sway"]);
}

BENCHMARK(BM_GnomeVsSway)->Arg(31)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
