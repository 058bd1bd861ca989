// The selection read through the clipboard on the simulated desktop in real
// time. Two figures, each a ratio against a floor of the same run:
// - a copy that lands 10 ms after the keystroke against a plain 10 ms sleep:
//   the polling returns soon after the copy instead of waiting the whole
//   80 ms window;
// - snapshot, copy and restore of an 8 MiB clipboard item against one copy of
//   its bytes: the data is read once and written back once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "keys/clipboard.h"
#include "platform/sim/base64.h"
#include "platform/sim/sim_desktop.h"

namespace {

using namespace std::chrono_literals;
using focuscope::sim::SimDesktop;

std::unique_ptr<SimDesktop> editor(const std::string& copy, const std::string& items) {
  return SimDesktop::fromJson(R"({"frontmost":"ed","apps":[{"id":"ed","pid":3,"focused":"f",
      "windows":[{"id":"w","children":[{"id":"f","role":"AXTextArea","value":"alpha beta",
      "selectedRange":[0,5],"copy":)" +
                              copy + R"(}]}]}],"pasteboard":{"items":)" + items + "}}");
}

std::string largeBytes() {
  std::string bytes(8u << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
  return bytes;
}

void BM_Sleep10ms(benchmark::State& state) {
  auto desktop = SimDesktop::empty();
  for (auto _ : state) desktop->sleepFor(10ms);
}

void BM_CopyLandingAfter10ms(benchmark::State& state) {
  auto desktop = editor(R"({"delayMs":10})", R"([{"public.utf8-plain-text":"old"}])");
  for (auto _ : state) {
    auto text = focuscope::clipboardSelectionFallback(*desktop, desktop->now() + 900ms);
    if (!text) state.SkipWithError("the copy was not seen");
    benchmark::DoNotOptimize(text);
  }
}

void BM_CopyBytesOnce(benchmark::State& state) {
  std::string bytes = largeBytes();
  for (auto _ : state) {
    std::string copy = bytes;
    benchmark::DoNotOptimize(copy.data());
  }
}

void BM_LargeClipboardRestored(benchmark::State& state) {
  std::string items =
      R"([{"public.tiff":{"base64":")" + focuscope::sim::encodeBase64(largeBytes()) + "\"}}]";
  auto desktop = editor("{}", items);
  for (auto _ : state) {
    auto text = focuscope::clipboardSelectionFallback(*desktop, desktop->now() + 900ms);
    benchmark::DoNotOptimize(text);
  }
}

BENCHMARK(BM_Sleep10ms)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyLandingAfter10ms)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyBytesOnce)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeClipboardRestored)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
