// What a focuscope process costs as the desktop grows, on a private X11
// desktop with the project's GTK test window in front, whole processes, wall
// time, a selection reported so that no clipboard wait is included:
//  - BM_NoDesktop: a run without any display, CPU time of the process
//    (`cpu_ms`) against `/bin/true` (`true_cpu_ms`): what start-up costs.
//  - BM_LargeWindow: the full capture of the test window with 400 labels
//    against bench/linux/walk.py walking the same window once (a naive
//    pyatspi client, whole process, `py_walk_ms` its walk alone); `ratio`
//    goal at most 0.2; `complete` is 1 when the capture's text is that of a
//    capture without a deadline.
//  - BM_Applications/N: `--focused-only`, the full capture and `/bin/true`
//    taking turns with N accessible applications on the desktop (the test
//    window and N - 1 idle_app.py windows that never take the focus).
//    `focused_vs_true` goal at most 6 on 20; `focused_vs_linked` the same
//    against an empty program linked with focuscope's shared libraries
//    (`linked_ms`), the start-up floor of the session's client libraries,
//    which /bin/true does not load. Run on 1, 20, then 1 again (the
//    idle applications closed), so that a change of the machine's load
//    between the runs shows; the last run's `focused_20_vs_1` and
//    `full_20_vs_1` set the run on 20 against the mean of both runs on 1,
//    goal at most 1.1 (wall time; `_cpu` the same for the process's own CPU
//    time, which the machine's load moves less; `true_20_vs_1` that of
//    `/bin/true`, how much the idle applications slow any process down).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "ax/desktop.h"
#include "capture.h"
#include "desktop_session.h"
#include "median.h"
#include "frontmost.h"
#include "support/process.h"

namespace {

constexpr int kRounds = 15;
// The processes of BM_Applications take a few ms each: their medians need
// more rounds to stay within the goals' margins of the machine's own noise.
constexpr int kApplicationRounds = 61;
// The labels of each idle application: a small but real tree.
constexpr int kIdleLabels = 30;

std::vector<pid_t> idleApps;
// Medians of the runs so far: "focused" and "full" by number of applications.
std::map<std::size_t, std::vector<std::map<std::string, double>>> medians;

double cpuSecondsOfChildren() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Run {
  testsupport::RunResult result;
  double cpu = 0;
};

// One whole process in the session (with `env` changes); its CPU time is
// that of the children reaped while it ran, which is it alone.
Run runInSession(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {}) {
  testsupport::RunOptions options;
  options.args = args;
  options.env = linuxtest::DesktopSession::env();
  for (const auto& [name, value] : env) options.env[name] = value;
  double before = cpuSecondsOfChildren();
  Run run;
  run.result = testsupport::run(program, options);
  run.cpu = cpuSecondsOfChildren() - before;
  return run;
}

// A capture that read the test window: its selection is the one set.
bool readTestWindow(const Run& run) {
  return run.result.exitStatus == 0 &&
         run.result.out.find("\"selectedText\":\"line\"") != std::string::npos;
}

void selectInTestWindow() { linuxtest::DesktopSession::command("select text 6 10"); }

// Starts idle applications until `count` besides the test window run.
void startIdleApps(std::size_t count) {
  while (idleApps.size() < count) {
    std::filesystem::path ready =
        linuxtest::DesktopSession::dir() / ("idle" + std::to_string(idleApps.size()) + ".ready");
    idleApps.push_back(linuxtest::spawnInSession(
        {"/usr/bin/python3", IDLE_APP_PY, ready.string(), std::to_string(kIdleLabels)}));
    for (int i = 0; i < 1500 && !std::filesystem::exists(ready); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!std::filesystem::exists(ready)) throw std::runtime_error("an idle application hung");
  }
}

void stopIdleApps() {
  for (pid_t pid : idleApps) kill(pid, SIGTERM);
  for (pid_t pid : idleApps) waitpid(pid, nullptr, 0);
  idleApps.clear();
}

void BM_NoDesktop(benchmark::State& state) {
  std::map<std::string, std::string> none = {
      {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"DBUS_SESSION_BUS_ADDRESS", ""}};
  std::vector<double> cpu, trueCpu, wall;
  for (auto _ : state) {
    for (int i = 0; i < kRounds; ++i) {
      Run own = runInSession(FOCUSCOPE_BIN, {}, none);
      Run floor = runInSession("/bin/true", {}, none);
      cpu.push_back(own.cpu);
      wall.push_back(own.result.wall.count());
      trueCpu.push_back(floor.cpu);
    }
  }
  state.counters["cpu_ms"] = median(cpu) * 1e3;
  state.counters["wall_ms"] = median(wall) * 1e3;
  state.counters["true_cpu_ms"] = median(trueCpu) * 1e3;
}

void BM_LargeWindow(benchmark::State& state) {
  // The window starts with its 400 labels (see main).
  selectInTestWindow();
  std::unique_ptr<ax::Desktop> desktop = ax::makeDesktop();
  desktop->systemWide().setMessagingTimeout(focuscope::kMessagingTimeoutSeconds);
  std::optional<focuscope::ResultMap> reference = focuscope::captureContext(
      *desktop, false, desktop->now() + std::chrono::seconds(30), [](std::string_view) {});
  desktop.reset();
  const std::string* referenceText = reference ? reference->get("axText") : nullptr;
  std::string pid = std::to_string(linuxtest::DesktopSession::windowPid());
  std::vector<double> capture, python, pythonWalk;
  bool complete = referenceText != nullptr;
  for (auto _ : state) {
    for (int i = 0; i < kRounds; ++i) {
      Run own = runInSession(FOCUSCOPE_BIN, {});
      Run walk = runInSession("/usr/bin/python3", {WALK_PY, pid, "1"});
      nlohmann::json parsed = nlohmann::json::parse(own.result.out, nullptr, false);
      if (!readTestWindow(own) || !parsed.is_object() ||
          parsed.value("axText", "") != (referenceText ? *referenceText : "")) {
        complete = false;
      }
      nlohmann::json walked = nlohmann::json::parse(walk.result.out, nullptr, false);
      if (walked.is_object()) pythonWalk.push_back(walked["walkSeconds"].get<double>());
      capture.push_back(own.result.wall.count());
      python.push_back(walk.result.wall.count());
    }
  }
  state.counters["capture_ms"] = median(capture) * 1e3;
  state.counters["py_ms"] = median(python) * 1e3;
  state.counters["py_walk_ms"] = median(pythonWalk) * 1e3;
  state.counters["ratio"] = median(capture) / median(python);
  state.counters["complete"] = complete ? 1 : 0;
}

void BM_Applications(benchmark::State& state) {
  const auto applications = static_cast<std::size_t>(state.range(0));
  if (idleApps.size() > applications - 1) stopIdleApps();
  startIdleApps(applications - 1);
  // New windows coming up take the text view's selection away.
  selectInTestWindow();
  std::vector<double> focused, full, floor, linked, focusedCpu, fullCpu;
  int missed = 0;
  for (auto _ : state) {
    // Two rounds first warm the toolkits' accessible objects up.
    for (int i = 0; i < kApplicationRounds + 2; ++i) {
      Run one = runInSession("/bin/true", {});
      Run empty = runInSession(FLOOR_BIN, {});
      Run f = runInSession(FOCUSCOPE_BIN, {"--focused-only"});
      Run c = runInSession(FOCUSCOPE_BIN, {});
      for (const Run* run : {&f, &c}) {
        if (readTestWindow(*run)) continue;
        if (missed++ == 0) std::cerr << "missed the test window: " << run->result.out << "\n";
      }
      if (i < 2) continue;
      floor.push_back(one.result.wall.count());
      linked.push_back(empty.result.wall.count());
      focused.push_back(f.result.wall.count());
      full.push_back(c.result.wall.count());
      focusedCpu.push_back(f.cpu);
      fullCpu.push_back(c.cpu);
    }
  }
  state.counters["missed"] = missed;
  state.counters["true_ms"] = median(floor) * 1e3;
  state.counters["focused_ms"] = median(focused) * 1e3;
  state.counters["full_ms"] = median(full) * 1e3;
  state.counters["focused_cpu_ms"] = median(focusedCpu) * 1e3;
  state.counters["full_cpu_ms"] = median(fullCpu) * 1e3;
  state.counters["focused_vs_true"] = median(focused) / median(floor);
  state.counters["linked_ms"] = median(linked) * 1e3;
  state.counters["focused_vs_linked"] = median(focused) / median(linked);
  medians[applications].push_back({{"focused", median(focused)},
                                   {"full", median(full)},
                                   {"focused_cpu", median(focusedCpu)},
                                   {"full_cpu", median(fullCpu)},
                                   {"true", median(floor)}});
  if (applications == 1 && medians[1].size() == 2 && !medians[20].empty()) {
    for (const char* mode : {"focused", "full", "focused_cpu", "full_cpu", "true"}) {
      double one = (medians[1][0][mode] + medians[1][1][mode]) / 2;
      state.counters[std::string(mode) + "_20_vs_1"] = medians[20][0][mode] / one;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // GTK's bridge offers its cache with the objects the window had when an
  // event listener came: the window starts with its 400 labels.
  linuxtest::DesktopSession::start(*linuxtest::sessionKind("x11"), "--labels 400");
  if (linuxtest::DesktopSession::skipReason()) {
    std::cerr << "skipped: " << *linuxtest::DesktopSession::skipReason() << "\n";
    linuxtest::DesktopSession::stop();
    return 0;
  }
  linuxtest::exportSessionEnv();
  benchmark::RegisterBenchmark("BM_NoDesktop", BM_NoDesktop)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_LargeWindow", BM_LargeWindow)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Applications",
                               [](benchmark::State& state) {
                                 static bool plain = false;
                                 if (!plain) {
                                   linuxtest::DesktopSession::command("labels 0");
                                   selectInTestWindow();
                                   plain = true;
                                 }
                                 BM_Applications(state);
                               })
      ->Arg(1)
      ->Arg(20)
      ->Arg(1)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  int status = 0;
  try {
    benchmark::RunSpecifiedBenchmarks();
  } catch (const std::exception& e) {
    std::cerr << "desktop_size_bench: " << e.what() << "\n";
    status = 1;
  }
  stopIdleApps();
  linuxtest::DesktopSession::stop();
  benchmark::Shutdown();
  return status;
}
