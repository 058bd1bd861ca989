// focuscope --insert against --paste on the same test window in one run, on
// each kind of session in turn (X11, wlroots, GNOME, KDE): whole processes
// taking turns, wall time from the start of the process to its end, which
// for the insertion comes after the user's clipboard is back. The text field
// has the word "line" selected and both put "line" in its place (the
// clipboard holds it too), so the window's text stays the same from round to
// round. `ratio` is the insertion's median over the paste's. Run it through
// tests/desktop/as-user.sh when root: sway and mutter refuse root.
#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

#include "desktop_session.h"
#include "median.h"

namespace {

using linuxtest::DesktopSession;

const char* const kKinds[] = {"x11", "wayland", "gnome", "kde"};

void reselect() { DesktopSession::command("select text 6 10"); }

// Wall seconds of one paste; 0 when it was not posted.
double paste() {
  linuxtest::Output o = linuxtest::runFocuscope({"--paste"});
  // The toolkit inserts the clipboard's text after focuscope has ended.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  reselect();
  if (o.exitStatus != 0 || o.err != "[focuscope] paste: posted Cmd+V\n") {
    std::cerr << "paste failed: " << o.err << "\n";
    return 0;
  }
  return o.seconds;
}

// Wall seconds of one insertion; 0 when the text was not taken.
double insert() {
  linuxtest::Output o = linuxtest::runFocuscope({"--insert"}, "line");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  reselect();
  if (o.exitStatus != 0 || o.out.find("\"inserted\":true") == std::string::npos) {
    std::cerr << "insert failed: " << o.out << o.err << "\n";
    return 0;
  }
  return o.seconds;
}

void BM_InsertVsPaste(benchmark::State& state) {
  const char* kind = kKinds[state.range(0)];
  const int runs = static_cast<int>(state.range(1));
  state.SetLabel(kind);
  DesktopSession::start(*linuxtest::sessionKind(kind));
  if (DesktopSession::skipReason()) {
    state.SkipWithError(DesktopSession::skipReason()->c_str());
    DesktopSession::stop();
    return;
  }
  DesktopSession::setClipboard("line");
  DesktopSession::command("focus text");
  reselect();
  std::vector<double> pastes, inserts;
  int failed = 0;
  for (auto _ : state) {
    for (int i = 0; i < runs + 2; ++i) {
      double p = paste();
      double n = insert();
      // The first two rounds warm the toolkit up; a missed round is left
      // out and counted.
      if (p == 0 || n == 0) ++failed;
      if (i < 2 || p == 0 || n == 0) continue;
      pastes.push_back(p);
      inserts.push_back(n);
    }
  }
  DesktopSession::stop();
  state.counters["failed_rounds"] = failed;
  state.counters["paste_ms"] = median(pastes) * 1e3;
  state.counters["insert_ms"] = median(inserts) * 1e3;
  state.counters["ratio"] = median(inserts) / median(pastes);
}

BENCHMARK(BM_InsertVsPaste)
    ->ArgsProduct({{0, 1, 2, 3}, {21}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
