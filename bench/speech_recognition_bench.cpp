// orvane-speech end to end on real read speech, whatever its engine: word
// error rate over the LibriVox recordings of pocketsphinx-testdata, the
// recognitionMs of a 5 s and a 30 s utterance with 1 and 2 arithmetic threads
// (OPENBLAS_NUM_THREADS), the first transcription after a ready status
// against a warm one, and the process's peak resident memory. A plain
// program (each figure is a whole run of the service, seconds long):
//   speech_recognition_bench [tiny|base|small ...]
// Models of the whisper engine are installed from the hub (or
// $HF_ENDPOINT) once, into bench-models/ of the build tree.
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <thread>

#include "speech_process.h"
#include "testing/speech_testing.h"

namespace {
namespace fs = std::filesystem;
using namespace speechtest;
using speech::testing::editDistance;
using speech::testing::kLibriVox;
using speech::testing::libriVox;
using speech::testing::median;
using speech::testing::readWav;
using speech::testing::Recording;
using speech::testing::writeWav;
using Clock = std::chrono::steady_clock;

const fs::path kModels = BENCH_MODELS;
const std::string kEngine = SPEECH_ENGINE;

// The 30 s utterance: the five recordings with a second of silence after
// each, padded with silence to 30 s.
fs::path thirtySeconds(const fs::path& dir) {
  std::vector<float> all;
  for (const Recording& item : libriVox()) {
    const std::vector<float> s = readWav(item.file);
    all.insert(all.end(), s.begin(), s.end());
    all.insert(all.end(), 16000, 0.0f);
  }
  all.resize(30 * 16000, 0.0f);
  return writeWav(dir / "thirty.wav", all);
}

// Words for scoring, "mr" spelled out as the references do.
std::vector<std::string> words(const std::string& text) {
  return speech::testing::words(text, {{"mr", "mister"}});
}

std::map<std::string, std::string> env(const std::string& size, int threads) {
  std::map<std::string, std::string> e = {{"XDG_DATA_HOME", kModels.string()}};
  if (!size.empty()) e["ORVANE_SPEECH_MODEL_SIZE"] = size;
  if (threads > 0) e["OPENBLAS_NUM_THREADS"] = std::to_string(threads);
  return e;
}

json request(const std::string& id, const std::string& command, const fs::path& file = {}) {
  json r = {{"id", id}, {"command", command}, {"languages", {"en-US"}}};
  if (!file.empty()) r["filePath"] = file.string();
  return r;
}

// The final reply to `id`, skipping progress events.
json finalReply(SpeechProcess& p, const std::string& id, std::chrono::milliseconds timeout) {
  while (std::optional<json> r = p.next(timeout)) {
    if ((*r)["id"] == id && !r->contains("event")) return *r;
  }
  throw std::runtime_error("no reply to " + id);
}

long peakKilobytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return 0;
}

void finish(SpeechProcess& p) {
  SpeechProcess::Ending end = p.finish(std::chrono::milliseconds(30000));
  if (!end.err.empty()) std::cout << "  standard error: " << end.err << "\n";
}

void measure(const std::string& size, const fs::path& scratch) {
  const std::string name = kEngine == "whisper" ? "whisper " + size : kEngine;
  std::cout << "== " << name << "\n" << std::fixed << std::setprecision(1);
  if (kEngine == "whisper") {
    SpeechProcess p(env(size, 0), ORVANE_SPEECH_BIN);
    p.send(request("i", "install"));
    json r = finalReply(p, "i", std::chrono::milliseconds(1800000));
    finish(p);
    if (!r.contains("result") || r["result"]["state"] != "ready") {
      std::cout << "  not installed: " << r.dump() << "\n";
      return;
    }
  }
  // Accuracy, and the peak memory of a process that heard all five.
  {
    SpeechProcess p(env(size, 2), ORVANE_SPEECH_BIN);
    std::size_t errors = 0, total = 0;
    double audio = 0, recognition = 0;
    int i = 0;
    for (const Recording& item : libriVox()) {
      const std::string id = "w" + std::to_string(i++);
      p.send(request(id, "transcribe", item.file));
      json r = finalReply(p, id, std::chrono::milliseconds(120000));
      const std::string text = r["result"].value("text", "");
      errors += editDistance(words(item.reference), words(text));
      total += words(item.reference).size();
      recognition += r["result"]["timings"]["recognitionMs"].get<double>();
      SF_INFO info{};
      SNDFILE* f = sf_open(item.file.c_str(), SFM_READ, &info);
      audio += static_cast<double>(info.frames) / info.samplerate;
      sf_close(f);
      std::cout << "  " << item.file.filename().string() << ": " << text << "\n";
    }
    std::cout << "  word error rate " << 100.0 * static_cast<double>(errors) / total << " % ("
              << errors << " of " << total << " words), recognition "
              << recognition / (audio * 1000) << "x real time in all (2 threads)\n";
    std::cout << "  peak resident memory " << peakKilobytes(p.pid()) / 1024 << " MiB\n";
    finish(p);
  }
  // Warm recognition times: the median of three after one unmeasured run.
  const fs::path five = kLibriVox / "sense_and_sensibility_01_austen_64kb-0890.wav";  // 5.3 s
  const fs::path thirty = thirtySeconds(scratch);
  for (int threads : {1, 2}) {
    SpeechProcess p(env(size, threads), ORVANE_SPEECH_BIN);
    for (const auto& [label, file] : {std::pair{"5.3 s", five}, {"30 s", thirty}}) {
      std::vector<double> ms;
      for (int run = 0; run < 4; ++run) {
        p.send(request("r", "transcribe", file));
        json r = finalReply(p, "r", std::chrono::milliseconds(300000));
        if (run > 0) ms.push_back(r["result"]["timings"]["recognitionMs"].get<double>());
      }
      std::cout << "  " << label << " utterance, " << threads << " thread(s): recognitionMs "
                << median(ms) << "\n";
    }
    finish(p);
  }
  // The first transcription after a ready status (at once, and a second
  // later, as a host that asks for the status when it starts), against warm
  // ones.
  for (int gap : {0, 1000}) {
    SpeechProcess p(env(size, 2), ORVANE_SPEECH_BIN);
    p.send(request("s", "status"));
    finalReply(p, "s", std::chrono::milliseconds(10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(gap));
    const Clock::time_point sent = Clock::now();
    p.send(request("f", "transcribe", five));
    finalReply(p, "f", std::chrono::milliseconds(120000));
    const double first = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    std::vector<double> warm;
    for (int run = 0; run < 3; ++run) {
      const Clock::time_point at = Clock::now();
      p.send(request("w", "transcribe", five));
      finalReply(p, "w", std::chrono::milliseconds(120000));
      warm.push_back(std::chrono::duration<double, std::milli>(Clock::now() - at).count());
    }
    std::cout << "  first transcription " << gap << " ms after a ready status " << first
              << " ms, warm " << median(warm) << " ms: " << std::setprecision(2)
              << first / median(warm) << "x\n"
              << std::setprecision(1);
    finish(p);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!fs::exists(kLibriVox / "transcription")) {
    std::cerr << "pocketsphinx-testdata is not installed\n";
    return 1;
  }
  std::vector<std::string> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(argv[i]);
  if (sizes.empty())
    sizes = kEngine == "whisper" ? std::vector<std::string>{"tiny", "base"}
                                 : std::vector<std::string>{""};
  std::string pattern = (fs::temp_directory_path() / "speech-bench-XXXXXX").string();
  const fs::path scratch = mkdtemp(pattern.data());
  fs::create_directories(kModels);
  for (const std::string& size : sizes) measure(size, scratch);
  fs::remove_all(scratch);
}
