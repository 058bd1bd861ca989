// focuscope on a KDE Plasma session (headless KWin) against a wlroots one
// (headless sway), in one run: both sessions up at once with the same test
// window, whole processes taking turns, wall time. Two measures: the full
// capture (a selection that accessibility reports, so no clipboard wait) and
// the paste (the clipboard holds the selected word, so that the window's text
// stays the same from round to round). On KDE the focuscope installed in the
// build tree's test prefix runs, which KWin's .desktop file names. `ratio` is
// the KDE median over the sway median; goal at most 1.5. Run it through
// tests/desktop/as-user.sh when root: sway refuses root.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>

#include "median.h"
#include "support/process.h"
#include "support/session_script.h"

extern char** environ;

namespace {

// One test session with the test window, started by tests/desktop/session.sh.
class Desk {
 public:
  Desk(const std::string& kind, std::string focuscope, std::vector<std::string> extra = {})
      : focuscope_(std::move(focuscope)) {
    std::vector<std::string> args = {kind};
    args.insert(args.end(), extra.begin(), extra.end());
    try {
      testsupport::startScriptSession(session_, DESKTOP_DIR, "/tmp/focuscope-bench-XXXXXX", args);
    } catch (const std::exception& e) {
      skip = "no " + kind + " session: " + e.what();
      return;
    }
    if (session_.unavailable) {
      skip = "no " + kind + " session: " + *session_.unavailable;
      return;
    }
    startWindow();
    testsupport::RunOptions copy;
    copy.args = {"-c", "printf line | wl-copy >/dev/null 2>&1"};
    copy.env = session_.env;
    testsupport::run("/bin/sh", copy);
    select();
  }
  ~Desk() {
    if (window_ > 0) {
      kill(window_, SIGTERM);
      waitpid(window_, nullptr, 0);
    }
    testsupport::stopScriptSession(session_, DESKTOP_DIR);
  }

  // Selects the word "line" of the text view (the selection a capture
  // reports and a paste replaces).
  void select() {
    std::ofstream(session_.dir / "control", std::ios::app) << "select text 6 10\n";
    waitFor("done " + std::to_string(++commands_));
  }

  // Wall seconds of one run with `args` whose output holds `expect`; 0 when
  // it does not.
  double run(const std::vector<std::string>& args, const std::string& expect) const {
    testsupport::RunOptions options;
    options.args = args;
    options.env = session_.env;
    testsupport::RunResult r = testsupport::run(focuscope_, options);
    if (r.exitStatus != 0 || (r.out + r.err).find(expect) == std::string::npos) {
      std::cerr << "run missed: " << r.out << r.err << "\n";
      return 0;
    }
    return r.wall.count();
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

  std::string focuscope_;
  testsupport::ScriptSession session_;
  pid_t window_ = 0;
  int commands_ = 0;
};

void BM_KdeVsSway(benchmark::State& state) {
  const int runs = static_cast<int>(state.range(0));
  Desk sway("wayland", FOCUSCOPE_BIN);
  Desk kde("kde", FOCUSCOPE_KDE_PREFIX "/bin/focuscope", {FOCUSCOPE_KDE_PREFIX});
  for (const Desk* desk : {&sway, &kde}) {
    if (!desk->skip.empty()) return state.SkipWithError(desk->skip.c_str());
  }
  std::map<std::string, std::vector<double>> times;
  int failed = 0;
  for (auto _ : state) {
    for (int i = 0; i < runs + 2; ++i) {
      double captureSway = sway.run({}, "\"selectedText\":\"line\"");
      double captureKde = kde.run({}, "\"selectedText\":\"line\"");
      double pasteSway = sway.run({"--paste"}, "posted Cmd+V");
      double pasteKde = kde.run({"--paste"}, "posted Cmd+V");
      sway.select();
      kde.select();
      // The first two rounds warm the toolkits' accessible objects up; a
      // round where a run missed is left out and counted.
      bool missed = captureSway == 0 || captureKde == 0 || pasteSway == 0 || pasteKde == 0;
      if (missed) ++failed;
      if (i < 2 || missed) continue;
      times["capture_sway"].push_back(captureSway);
      times["capture_kde"].push_back(captureKde);
      times["paste_sway"].push_back(pasteSway);
      times["paste_kde"].push_back(pasteKde);
    }
  }
  state.counters["failed_rounds"] = failed;
  state.counters["capture_sway_ms"] = median(times["capture_sway"]) * 1e3;
  state.counters["capture_kde_ms"] = median(times["capture_kde"]) * 1e3;
  state.counters["capture_ratio"] = median(times["capture_kde"]) / median(times["capture_sway"]);
  state.counters["paste_sway_ms"] = median(times["paste_sway"]) * 1e3;
  state.counters["paste_kde_ms"] = median(times["paste_kde"]) * 1e3;
  state.counters["paste_ratio"] = median(times["paste_kde"]) / median(times["paste_sway"]);
}

BENCHMARK(BM_KdeVsSway)->Arg(21)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
