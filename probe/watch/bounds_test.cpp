// The time bounds of the value reader and of each answer of the watcher,
// in virtual time: an application that answers every request late costs
// each of them no more than its bound, and the application's keys stay.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/sim/sim_desktop.h"
#include "watch/value_reader.h"
#include "watch/watcher.h"

namespace focuscope {
namespace {

using sim::SimDesktop;

// An editor whose every request takes `latencyMs`, with its text field
// focused.
std::unique_ptr<SimDesktop> slowEditor(double latencyMs) {
  return SimDesktop::fromJson(
      R"({"frontmost":"ed","apps":[{"id":"ed","pid":7,"bundleId":"com.example.ed",
          "name":"Editor","focused":"f","latencyMs":)" +
          std::to_string(latencyMs) + R"(,"windows":[{"id":"w","title":"Draft","children":[
            {"id":"f","role":"AXTextField","value":"typed"}]}]}]})",
      sim::virtualTime());
}

double secondsSince(SimDesktop& desktop, ax::Instant start) {
  return std::chrono::duration<double>(desktop.now() - start).count();
}

TEST(ModeBounds, EachReadStopsAtItsBoundAndKeepsTheApplication) {
  const double bound = std::chrono::duration<double>(kValueReadBudget).count();
  struct Case {
    const char* what;
    double latencyMs;
    bool complete;  // every key read within the bound
  };
  for (Case c : {Case{"quick", 1, true}, Case{"slow", 250, false}, Case{"slower", 290, false}}) {
    auto desktop = slowEditor(c.latencyMs);
    ax::Instant start = desktop->now();
    nlohmann::json line = nlohmann::json::parse(focusedValueLine(*desktop));
    // One request admitted just before the bound may end after it.
    EXPECT_LE(secondsSince(*desktop, start), bound + 0.3) << c.what;
    EXPECT_EQ(line.value("app", ""), "Editor") << c.what;
    EXPECT_EQ(line.value("bundleId", ""), "com.example.ed") << c.what;
    EXPECT_EQ(line.contains("value"), c.complete) << c.what << " " << line;

    desktop = slowEditor(c.latencyMs);
    start = desktop->now();
    WatchStart watch = takeWatchSnapshot(*desktop);
    ax::Instant answered = desktop->now();
    EXPECT_LE(secondsSince(*desktop, start), bound + 0.3) << c.what;
    if (!watch.snapshot) continue;
    WatchAnswer answer = answerRead(*desktop, *watch.snapshot, false);
    EXPECT_LE(secondsSince(*desktop, answered), bound + 0.3) << c.what;
    EXPECT_FALSE(answer.invalid) << c.what;
  }
}

}  // namespace
}  // namespace focuscope
