// The Linux backend on the project's GTK window, on a private virtual desktop:
//  - BM_RequestCost: single AT-SPI requests of the kinds a capture makes, on
//    every object of the window; their median is the unit of BM_Capture.
//  - BM_Capture: focuscope's capture in this process; `ratio` is its median
//    time over (requests it made x the median request): goal at most 1.2.
//  - BM_WalkVsPython: the backend's walk of the window against the same walk
//    in the project's pyatspi script (walk.py), in-process (`walkSpeedup`)
//    and as whole processes (`processSpeedup`, goal at least 5).
// Each runs on the test window as it is (0) and with 400 generated labels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>

#include "ax/desktop.h"
#include "ax/readers.h"
#include "capture.h"
#include "desktop_session.h"
#include "platform/linux/errors.h"
#include "support/process.h"
#include "tree_walk.h"

namespace {

using Seconds = std::chrono::duration<double>;

std::unique_ptr<ax::Desktop> desktop;
double medianRequestSeconds = 0;

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

void useLabels(std::int64_t labels) {
  static std::int64_t current = -1;
  if (current == labels) return;
  linuxtest::DesktopSession::command("labels " + std::to_string(labels));
  // A selection the accessibility interface reports: the capture then has no
  // reason for the clipboard stage, whose fixed wait is no request.
  linuxtest::DesktopSession::command("select text 6 10");
  current = labels;
}

ax::Element appElement() {
  return focuscope::applicationElement(*desktop, linuxtest::DesktopSession::windowPid());
}

// Every object of the front window, breadth first.
std::vector<ax::Element> windowObjects() {
  std::vector<ax::Element> objects;
  std::optional<ax::Element> window = ax::frontWindow(appElement());
  if (!window) return objects;
  objects.push_back(*window);
  for (std::size_t i = 0; i < objects.size(); ++i) {
    for (ax::Element& child : ax::axChildren(objects[i])) objects.push_back(child);
  }
  return objects;
}

// Single reads of the kinds a capture makes (title, description, value,
// position) on every object of the window; only reads that were exactly one
// request are timed.
void BM_RequestCost(benchmark::State& state) {
  useLabels(state.range(0));
  std::vector<ax::Element> objects = windowObjects();
  if (objects.empty()) return state.SkipWithError("no window");
  constexpr std::array<std::string_view, 4> kinds = {"AXTitle", "AXDescription", "AXValue",
                                                     "AXPosition"};
  std::vector<double> times;
  std::size_t next = 0;
  for (auto _ : state) {
    const ax::Element& object = objects[(next / kinds.size()) % objects.size()];
    std::string_view kind = kinds[next % kinds.size()];
    ++next;
    std::int64_t before = ax::atspi::requestCount();
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(object.copy(kind));
    double seconds = Seconds(std::chrono::steady_clock::now() - start).count();
    if (ax::atspi::requestCount() - before == 1) times.push_back(seconds);
  }
  medianRequestSeconds = median(times);
  state.counters["median_us"] = medianRequestSeconds * 1e6;
}

void BM_Capture(benchmark::State& state) {
  useLabels(state.range(0));
  std::vector<double> times;
  std::int64_t requests = 0;
  for (auto _ : state) {
    std::int64_t before = ax::atspi::requestCount();
    auto start = std::chrono::steady_clock::now();
    auto result = focuscope::captureContext(*desktop, false, desktop->now() + std::chrono::seconds(5),
                                            [](std::string_view) {});
    times.push_back(Seconds(std::chrono::steady_clock::now() - start).count());
    requests = ax::atspi::requestCount() - before;
    benchmark::DoNotOptimize(result);
  }
  state.counters["requests"] = static_cast<double>(requests);
  state.counters["median_ms"] = median(times) * 1e3;
  if (medianRequestSeconds > 0 && requests > 0) {
    state.counters["ratio"] = median(times) / (static_cast<double>(requests) * medianRequestSeconds);
  }
}

// The median seconds of `runs` whole runs of a program.
double processMedian(const std::string& program, const std::vector<std::string>& args, int runs,
                     std::string& lastOut) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    testsupport::RunOptions options;
    options.args = args;
    options.env = linuxtest::DesktopSession::env();
    testsupport::RunResult r = testsupport::run(program, options);
    times.push_back(r.wall.count());
    lastOut = r.out;
  }
  return median(times);
}

void BM_WalkVsPython(benchmark::State& state) {
  useLabels(state.range(0));
  std::optional<ax::Element> window = ax::frontWindow(appElement());
  if (!window) return state.SkipWithError("no window");
  std::vector<double> times;
  std::int64_t objects = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    objects = linuxbench::walkTree(*window);
    times.push_back(Seconds(std::chrono::steady_clock::now() - start).count());
  }
  std::string pid = std::to_string(linuxtest::DesktopSession::windowPid());
  std::string out;
  processMedian("/usr/bin/python3", {WALK_PY, pid, "20"}, 1, out);
  nlohmann::json python = nlohmann::json::parse(out);
  double pythonProcess = processMedian("/usr/bin/python3", {WALK_PY, pid, "1"}, 7, out);
  double ownProcess = processMedian(WALK_BIN, {pid}, 7, out);
  if (nlohmann::json::parse(out)["objects"] != python["objects"]) {
    return state.SkipWithError("the two walks read different objects");
  }
  state.counters["objects"] = static_cast<double>(objects);
  state.counters["walk_ms"] = median(times) * 1e3;
  state.counters["py_walk_ms"] = python["walkSeconds"].get<double>() * 1e3;
  state.counters["walkSpeedup"] = python["walkSeconds"].get<double>() / median(times);
  state.counters["process_ms"] = ownProcess * 1e3;
  state.counters["py_process_ms"] = pythonProcess * 1e3;
  state.counters["processSpeedup"] = pythonProcess / ownProcess;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  linuxtest::DesktopSession::start(*linuxtest::sessionKind("x11"));
  if (linuxtest::DesktopSession::skipReason()) {
    std::cerr << "skipped: " << *linuxtest::DesktopSession::skipReason() << "\n";
    linuxtest::DesktopSession::stop();
    return 0;
  }
  linuxtest::exportSessionEnv();
  desktop = ax::makeDesktop();
  desktop->systemWide().setMessagingTimeout(focuscope::kMessagingTimeoutSeconds);
  for (std::int64_t labels : {0, 400}) {
    benchmark::RegisterBenchmark("BM_RequestCost", BM_RequestCost)->Arg(labels)->Iterations(4000)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Capture", BM_Capture)->Arg(labels)->Iterations(50)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_WalkVsPython", BM_WalkVsPython)->Arg(labels)->Iterations(20)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  desktop.reset();
  linuxtest::DesktopSession::stop();
  benchmark::Shutdown();
  return 0;
}
