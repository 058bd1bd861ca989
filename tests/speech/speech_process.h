// Helpers for the end-to-end tests of orvane-speech: a running process that
// a test talks to line by line, scenario files, audio files and the call log.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace speechtest {

using nlohmann::json;
using namespace std::chrono_literals;

// orvane-speech-sim started with its own environment changes; standard error
// is gathered in the background and checked by finish().
class SpeechProcess {
 public:
  explicit SpeechProcess(const std::map<std::string, std::string>& env,
                         const std::string& program = ORVANE_SPEECH_SIM_BIN);
  ~SpeechProcess();
  SpeechProcess(const SpeechProcess&) = delete;
  SpeechProcess& operator=(const SpeechProcess&) = delete;

  // Writes the bytes to standard input as they are (add the line feed).
  void write(const std::string& bytes);
  void send(const json& request) { write(request.dump() + "\n"); }
  // The next line of standard output, parsed; absent when none arrives in
  // time or the output ended.
  std::optional<json> next(std::chrono::milliseconds timeout = 5000ms);
  void closeInput();
  struct Ending {
    int exitStatus = -1;
    std::string restOfOutput;
    std::string err;
  };
  // Closes standard input, reads everything left, and waits for the exit.
  Ending finish(std::chrono::milliseconds timeout = 10000ms);
  // The process id, for a test that signals the process itself.
  pid_t pid() const { return pid_; }

 private:
  bool fill(std::chrono::milliseconds timeout);
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string outBuffer_, errBuffer_;
  bool outClosed_ = false;
};

// A scenario file in a temporary directory, with the log and state beside it.
class Scenario {
 public:
  explicit Scenario(json scenario);
  ~Scenario();
  std::map<std::string, std::string> env() const;
  // Every logged call, in order.
  std::vector<json> calls() const;
  // The names of the logged calls with the locale or text, e.g. "reserve en-US".
  std::vector<std::string> callNames() const;
  std::filesystem::path dir() const { return dir_; }
  std::filesystem::path statePath() const { return dir_ / "state.json"; }
  // Writes a WAV file of `frames` silent 16-bit mono frames at `rate` hertz.
  std::string wav(const std::string& name, long frames, int rate) const;

 private:
  std::filesystem::path dir_;
};

// Runs the program once with the given input and collects everything.
struct Outcome {
  int exitStatus = -1;
  bool timedOut = false;
  std::vector<json> replies;
  std::string out;
  std::string err;
};
Outcome runOnce(const std::map<std::string, std::string>& env, const std::string& input,
                const std::string& program = ORVANE_SPEECH_SIM_BIN);

}  // namespace speechtest

namespace speechtest {

// Starts the simulated program on the scenario, sends the requests at once,
// waits for `replies` replies, then ends its input and checks that it exits
// with status 0, nothing more on standard output and nothing on standard
// error. Returns the replies in order.
std::vector<json> exchange(const Scenario& scenario, const std::vector<json>& requests,
                           std::size_t replies);

// The replies of `process` up to and including the final reply of `id` (its
// first reply that is no progress event), each waited for at most
// `timeout`; fewer when the output ends or a reply is late.
std::vector<json> untilFinal(SpeechProcess& process, const std::string& id,
                             std::chrono::milliseconds timeout);

// Ends the input of `process` and expects a clean end within 30 s: status
// 0, nothing more on standard output and nothing on standard error.
void expectCleanEnd(SpeechProcess& process);

}  // namespace speechtest
