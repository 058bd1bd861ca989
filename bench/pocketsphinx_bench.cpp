// Whole-process wall time of orvane-speech (pocketsphinx engine) against the
// library's own command-line tool, `pocketsphinx_continuous -infile`, on the
// same espeak-ng speech and the same en-US model, side by side in one run:
// every iteration runs both. For one file both load the model once; for
// several files orvane-speech keeps it loaded in one process while the tool
// is started once per file. Counters: ratio (orvane-speech time / tool
// time), real-time factors, and each program's peak resident memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* kTool = "/usr/bin/pocketsphinx_continuous";

const std::vector<std::string> kSentences = {
    "the weather will be warm and sunny for most of the week ahead",
    "please send the report to the whole team before the meeting on friday",
    "a new user can change these settings at any time from the main window",
    "the train to the city leaves from the second platform every half hour",
};

struct Corpus {
  fs::path dir;
  std::vector<std::string> files;
  double seconds = 0;  // audio length of all files
  std::string missing;
};

// Speech files made once per run, and a model store with no model of its
// own, so that both programs use the Debian package's en-US model.
const Corpus& corpus() {
  static Corpus c = [] {
    Corpus made;
    std::string pattern = (fs::temp_directory_path() / "pocketsphinx-bench-XXXXXX").string();
    made.dir = mkdtemp(pattern.data());
    // The data directory exists, as a user's does: the service makes its
    // store inside it.
    fs::create_directories(made.dir / "xdg");
    if (access(kTool, X_OK) != 0 || std::system("command -v espeak-ng sox >/dev/null 2>&1") != 0) {
      made.missing = "pocketsphinx, espeak-ng or sox is missing";
      return made;
    }
    for (std::size_t i = 0; i < kSentences.size(); ++i) {
      const fs::path voice = made.dir / ("voice" + std::to_string(i) + ".wav");
      const fs::path out = made.dir / ("speech" + std::to_string(i) + ".wav");
      std::string command = "espeak-ng -w '" + voice.string() + "' '" + kSentences[i] +
                            "' && sox '" + voice.string() + "' -r 16000 -c 1 -b 16 '" +
                            out.string() + "'";
      if (std::system(command.c_str()) != 0) made.missing = "cannot make speech";
      made.files.push_back(out.string());
    }
    return made;
  }();
  return c;
}

double audioSeconds(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return 0;
  sf_close(f);
  return static_cast<double>(info.frames) / info.samplerate;
}

struct Run {
  double seconds = 0;
  long peakKb = 0;
};

pid_t spawn(const std::vector<std::string>& args, int in, int out,
            const std::vector<std::string>& extraEnv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
  if (out >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  for (const std::string& e : extraEnv) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

long waitFor(pid_t pid) {
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return usage.ru_maxrss;
}

// The tool, started once per file.
Run runTool(const std::vector<std::string>& files) {
  Run run;
  const auto start = Clock::now();
  for (const std::string& file : files) {
    pid_t pid = spawn({kTool, "-infile", file, "-logfn", "/dev/null"}, -1, -1, {});
    run.peakKb = std::max(run.peakKb, waitFor(pid));
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return run;
}

// One orvane-speech process transcribing the files one after the other
// (a second long command is refused while one runs), then ending its input.
Run runOrvane(const std::vector<std::string>& files, bool& failed) {
  Run run;
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    failed = true;
    return run;
  }
  const std::string xdg = "XDG_DATA_HOME=" + (corpus().dir / "xdg").string();
  const auto start = Clock::now();
  pid_t pid = spawn({ORVANE_SPEECH_BIN}, in[0], out[1], {xdg});
  close(in[0]);
  close(out[1]);
  std::string buffer;
  for (std::size_t i = 0; i < files.size() && !failed; ++i) {
    std::string request = R"({"id":")" + std::to_string(i) +
                          R"(","command":"transcribe","languages":["en-US"],"filePath":")" +
                          files[i] + "\"}\n";
    if (write(in[1], request.data(), request.size()) != static_cast<ssize_t>(request.size()))
      failed = true;
    while (!failed && buffer.find('\n') == std::string::npos) {
      char chunk[4096];
      ssize_t n = read(out[0], chunk, sizeof chunk);
      if (n <= 0) failed = true;
      if (n > 0) buffer.append(chunk, static_cast<std::size_t>(n));
    }
    if (buffer.find("\"result\"") == std::string::npos) failed = true;
    buffer.erase(0, buffer.find('\n') + 1);
  }
  close(in[1]);
  run.peakKb = waitFor(pid);
  close(out[0]);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return run;
}

void sideBySide(benchmark::State& state, std::size_t fileCount) {
  const Corpus& c = corpus();
  if (!c.missing.empty()) {
    state.SkipWithError(c.missing.c_str());
    return;
  }
  std::vector<std::string> files(c.files.begin(),
                                 c.files.begin() + static_cast<std::ptrdiff_t>(fileCount));
  double audio = 0;
  for (const std::string& f : files) audio += audioSeconds(f);
  double toolTotal = 0, orvaneTotal = 0;
  long toolPeak = 0, orvanePeak = 0;
  for (auto _ : state) {
    bool failed = false;
    Run tool = runTool(files);
    Run orvane = runOrvane(files, failed);
    if (failed) {
      state.SkipWithError("orvane-speech gave no transcript");
      return;
    }
    state.SetIterationTime(orvane.seconds);
    toolTotal += tool.seconds;
    orvaneTotal += orvane.seconds;
    toolPeak = std::max(toolPeak, tool.peakKb);
    orvanePeak = std::max(orvanePeak, orvane.peakKb);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ratio"] = orvaneTotal / toolTotal;
  state.counters["toolMs"] = toolTotal / n * 1000;
  state.counters["rtf"] = orvaneTotal / n / audio;
  state.counters["toolRtf"] = toolTotal / n / audio;
  state.counters["peakMB"] = static_cast<double>(orvanePeak) / 1024;
  state.counters["toolPeakMB"] = static_cast<double>(toolPeak) / 1024;
  state.counters["audioS"] = audio;
}

// The first transcription of a process against later ones of the same file
// in the same process (warm: the median of kWarmRuns, since one decode of the
// same file varies by a third from run to run here), by the totalMs each
// reply reports. With
// `afterStatus`, a ready "status" comes first and the transcription is sent
// `pauseSeconds` after its reply, as a host does long before the user
// speaks; without it, the first transcription pays for loading the model.
constexpr int kWarmRuns = 4;

struct FirstAndWarm {
  double firstMs = 0;
  double warmMs = 0;
  long peakKb = 0;
};

double replyTotalMs(const std::string& line) {
  const std::string key = "\"totalMs\":";
  std::size_t at = line.find(key);
  return at == std::string::npos ? -1 : std::strtod(line.c_str() + at + key.size(), nullptr);
}

FirstAndWarm runFirstAndWarm(const std::string& file, bool afterStatus, double pauseSeconds,
                             bool& failed) {
  FirstAndWarm result;
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    failed = true;
    return result;
  }
  const std::string xdg = "XDG_DATA_HOME=" + (corpus().dir / "xdg").string();
  pid_t pid = spawn({ORVANE_SPEECH_BIN}, in[0], out[1], {xdg});
  close(in[0]);
  close(out[1]);
  std::string buffer;
  auto exchange = [&](const std::string& request) {
    std::string line;
    if (write(in[1], request.data(), request.size()) != static_cast<ssize_t>(request.size()))
      failed = true;
    while (!failed && buffer.find('\n') == std::string::npos) {
      char chunk[4096];
      ssize_t n = read(out[0], chunk, sizeof chunk);
      if (n <= 0) failed = true;
      if (n > 0) buffer.append(chunk, static_cast<std::size_t>(n));
    }
    if (!failed) {
      line = buffer.substr(0, buffer.find('\n'));
      buffer.erase(0, buffer.find('\n') + 1);
    }
    return line;
  };
  const std::string transcribe =
      R"({"id":"t","command":"transcribe","languages":["en-US"],"filePath":")" + file + "\"}\n";
  if (afterStatus) {
    if (exchange(R"({"id":"s","command":"status","languages":["en-US"]})"
                 "\n")
            .find("\"ready\":true") == std::string::npos) {
      failed = true;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(pauseSeconds));
  }
  result.firstMs = replyTotalMs(exchange(transcribe));
  std::vector<double> warm;
  for (int i = 0; i < kWarmRuns; ++i) warm.push_back(replyTotalMs(exchange(transcribe)));
  std::sort(warm.begin(), warm.end());
  result.warmMs = (warm[kWarmRuns / 2 - 1] + warm[kWarmRuns / 2]) / 2;
  if (result.firstMs < 0 || warm.front() < 0) failed = true;
  close(in[1]);
  result.peakKb = waitFor(pid);
  close(out[0]);
  return result;
}

void firstTranscription(benchmark::State& state, bool afterStatus) {
  const Corpus& c = corpus();
  if (!c.missing.empty()) {
    state.SkipWithError(c.missing.c_str());
    return;
  }
  double first = 0, warm = 0;
  long peak = 0;
  for (auto _ : state) {
    bool failed = false;
    FirstAndWarm run = runFirstAndWarm(c.files[1], afterStatus, 3.0, failed);
    if (failed) {
      state.SkipWithError("orvane-speech gave no transcript");
      return;
    }
    state.SetIterationTime(run.firstMs / 1000);
    first += run.firstMs;
    warm += run.warmMs;
    peak = std::max(peak, run.peakKb);
  }
  state.counters["ratio"] = first / warm;
  state.counters["firstMs"] = first / static_cast<double>(state.iterations());
  state.counters["warmMs"] = warm / static_cast<double>(state.iterations());
  state.counters["peakMB"] = static_cast<double>(peak) / 1024;
}

void BM_FirstTranscriptionCold(benchmark::State& state) { firstTranscription(state, false); }
void BM_FirstTranscriptionAfterReadyStatus(benchmark::State& state) {
  firstTranscription(state, true);
}

BENCHMARK(BM_FirstTranscriptionCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstTranscriptionAfterReadyStatus)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_OneFile(benchmark::State& state) { sideBySide(state, 1); }
void BM_FourFiles(benchmark::State& state) { sideBySide(state, 4); }

BENCHMARK(BM_OneFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FourFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  if (!corpus().dir.empty()) fs::remove_all(corpus().dir, ec);
  return 0;
}
