// The Linux backend on the project's GTK window, on a private virtual desktop:
//  - BM_RequestCost: single AT-SPI requests of the kinds a capture makes, on
//    every object of the window; their median is the unit of BM_Capture.
//  - BM_Capture/N/C: focuscope's capture in this process, read through the
//    application's cache (C = 1) or object by object (C = 0); `requests` per
//    capture; `ratio` is its median time over (requests it made x the median
//    request): goal at most 1.2 object by object.
//  - BM_CaptureProcess: whole focuscope processes through the cache against
//    object by object and against walk.py's walk of the same window
//    (`speedupVsRequests`, `speedupVsPython`: goals at least 5 on 400 labels,
//    at least 1 on the plain window); `complete` is 1 when the cached
//    process's visible text is that of a capture without a deadline.
//  - BM_WalkVsPython: the backend's walk of the window against the same walk
//    in the project's pyatspi script (walk.py), in-process (`walkSpeedup`)
//    and as whole processes (`processSpeedup`, goal at least 5).
// Each runs on the test window with 400 generated labels, then as it is (0).
// The labels are made before an event listener comes (GTK's bridge offers its
// cache while one listens, holding the objects that existed when it came):
// the window starts with them, and the 400-label runs come first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>

#include "atspi/app_cache.h"
#include "atspi/errors.h"
#include "ax/attributes.h"
#include "ax/desktop.h"
#include "ax/readers.h"
#include "capture.h"
#include "desktop_session.h"
#include "frontmost.h"
#include "median.h"
#include "support/process.h"
#include "tree_walk.h"

namespace {

using Seconds = std::chrono::duration<double>;

std::unique_ptr<ax::Desktop> desktop;
double medianRequestSeconds = 0;

void useLabels(std::int64_t labels) {
  static std::int64_t current = 400;  // as the window starts
  static bool selected = false;
  if (current == labels && selected) return;
  if (current != labels) linuxtest::DesktopSession::command("labels " + std::to_string(labels));
  selected = true;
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
  // Single requests: the elements are read object by object.
  ax::atspi::setCacheEnabled(false);
  std::vector<ax::Element> objects = windowObjects();
  if (objects.empty()) return state.SkipWithError("no window");
  constexpr std::array<std::string_view, 4> kinds = {ax::attr::kTitle, ax::attr::kDescription,
                                                     ax::attr::kValue, ax::attr::kPosition};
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
  ax::atspi::setCacheEnabled(true);
}

void BM_Capture(benchmark::State& state) {
  useLabels(state.range(0));
  ax::atspi::setCacheEnabled(state.range(1) != 0);
  std::vector<double> times;
  std::vector<double> counts;
  for (auto _ : state) {
    std::int64_t before = ax::atspi::requestCount();
    auto start = std::chrono::steady_clock::now();
    auto result = focuscope::captureContext(
        *desktop, false, desktop->now() + std::chrono::seconds(5), [](std::string_view) {});
    times.push_back(Seconds(std::chrono::steady_clock::now() - start).count());
    counts.push_back(static_cast<double>(ax::atspi::requestCount() - before));
    benchmark::DoNotOptimize(result);
  }
  // The median capture's requests; the most any capture made shows a
  // capture that fell back to single requests.
  double requests = median(counts);
  state.counters["requests"] = requests;
  state.counters["max_requests"] = *std::max_element(counts.begin(), counts.end());
  state.counters["median_ms"] = median(times) * 1e3;
  if (medianRequestSeconds > 0 && requests > 0) {
    state.counters["ratio"] = median(times) / (requests * medianRequestSeconds);
  }
  ax::atspi::setCacheEnabled(true);
}

// The "nodes=" and "softLimitHit=" of a capture's timing line.
std::string timingField(const std::string& err, const std::string& name) {
  std::size_t at = err.find(" " + name + "=");
  if (at == std::string::npos) return "";
  at += name.size() + 2;
  return err.substr(at, err.find_first_of(" \n", at) - at);
}

// Whole processes, interleaved so that the machine's load falls on all
// three alike: focuscope through the cache, focuscope object by object, and
// walk.py's walk of the window (one pass).
void BM_CaptureProcess(benchmark::State& state) {
  useLabels(state.range(0));
  ax::atspi::setCacheEnabled(true);
  std::optional<focuscope::ResultMap> reference = focuscope::captureContext(
      *desktop, false, desktop->now() + std::chrono::seconds(30), [](std::string_view) {});
  const std::string* referenceText = reference ? reference->get("axText") : nullptr;
  std::string pid = std::to_string(linuxtest::DesktopSession::windowPid());
  std::vector<double> cached, live, python;
  std::string cachedOut, cachedErr, liveErr;
  auto run = [](const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& extra, std::string& out,
                std::string& err) {
    testsupport::RunOptions options;
    options.args = args;
    options.env = linuxtest::DesktopSession::env();
    for (const auto& [name, value] : extra) options.env[name] = value;
    testsupport::RunResult r = testsupport::run(program, options);
    out = r.out;
    err = r.err;
    return r.wall.count();
  };
  for (auto _ : state) {
    std::string out, err;
    cached.push_back(
        run(FOCUSCOPE_BIN, {}, {{"FOCUSCOPE_ATSPI_CACHE", "on"}}, cachedOut, cachedErr));
    live.push_back(run(FOCUSCOPE_BIN, {}, {{"FOCUSCOPE_ATSPI_CACHE", "off"}}, out, liveErr));
    python.push_back(run("/usr/bin/python3", {WALK_PY, pid, "1"}, {}, out, err));
  }
  nlohmann::json parsed = nlohmann::json::parse(cachedOut, nullptr, false);
  bool complete =
      referenceText && parsed.is_object() && parsed.value("axText", "") == *referenceText;
  state.counters["cached_ms"] = median(cached) * 1e3;
  state.counters["requests_ms"] = median(live) * 1e3;
  state.counters["py_ms"] = median(python) * 1e3;
  state.counters["speedupVsRequests"] = median(live) / median(cached);
  state.counters["speedupVsPython"] = median(python) / median(cached);
  state.counters["complete"] = complete ? 1 : 0;
  state.counters["cached_nodes"] = std::atof(timingField(cachedErr, "nodes").c_str());
  state.counters["requests_nodes"] = std::atof(timingField(liveErr, "nodes").c_str());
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
  nlohmann::json python = nlohmann::json::parse(out, nullptr, false);
  if (!python.is_object()) return state.SkipWithError("walk.py failed");
  double pythonProcess = processMedian("/usr/bin/python3", {WALK_PY, pid, "1"}, 7, out);
  double ownProcess = processMedian(WALK_BIN, {pid}, 7, out);
  nlohmann::json own = nlohmann::json::parse(out, nullptr, false);
  if (!own.is_object() || own["objects"] != python["objects"]) {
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
  linuxtest::DesktopSession::start(*linuxtest::sessionKind("x11"), "--labels 400");
  if (linuxtest::DesktopSession::skipReason()) {
    std::cerr << "skipped: " << *linuxtest::DesktopSession::skipReason() << "\n";
    linuxtest::DesktopSession::stop();
    return 0;
  }
  linuxtest::exportSessionEnv();
  desktop = ax::makeDesktop();
  desktop->systemWide().setMessagingTimeout(focuscope::kMessagingTimeoutSeconds);
  for (std::int64_t labels : {400, 0}) {
    benchmark::RegisterBenchmark("BM_RequestCost", BM_RequestCost)
        ->Arg(labels)
        ->Iterations(4000)
        ->Unit(benchmark::kMicrosecond);
    for (std::int64_t cache : {0, 1}) {
      benchmark::RegisterBenchmark("BM_Capture", BM_Capture)
          ->Args({labels, cache})
          ->Iterations(30)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_CaptureProcess", BM_CaptureProcess)
        ->Arg(labels)
        ->Iterations(7)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_WalkVsPython", BM_WalkVsPython)
        ->Arg(labels)
        ->Iterations(20)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  desktop.reset();
  linuxtest::DesktopSession::stop();
  benchmark::Shutdown();
  return 0;
}
