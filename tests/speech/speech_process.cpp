#include "speech_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "support/process.h"

extern char** environ;

namespace speechtest {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (!changes.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [name, value] : changes) {
    if (!value.empty()) env.push_back(name + "=" + value);
  }
  return env;
}

std::vector<json> parseLines(const std::string& out) {
  std::vector<json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

}  // namespace

SpeechProcess::SpeechProcess(const std::map<std::string, std::string>& env,
                             const std::string& program) {
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> envStrings = environmentWith(env);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string programCopy = program;
  char* argv[] = {programCopy.data(), nullptr};
  int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
}

SpeechProcess::~SpeechProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) close(fd);
  }
}

void SpeechProcess::write(const std::string& bytes) {
  std::string_view rest = bytes;
  while (!rest.empty()) {
    ssize_t n = ::write(in_, rest.data(), rest.size());
    if (n <= 0) throw std::runtime_error("standard input closed");
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool SpeechProcess::fill(std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds;
  if (!outClosed_) fds.push_back({out_, POLLIN, 0});
  if (err_ >= 0) fds.push_back({err_, POLLIN, 0});
  if (fds.empty()) return false;
  int n = poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
  if (n <= 0) return false;
  for (const pollfd& p : fds) {
    if (!p.revents) continue;
    char buf[65536];
    ssize_t r = read(p.fd, buf, sizeof buf);
    if (p.fd == out_) {
      if (r <= 0)
        outClosed_ = true;
      else
        outBuffer_.append(buf, static_cast<std::size_t>(r));
    } else if (r <= 0) {
      close(err_);
      err_ = -1;
    } else {
      errBuffer_.append(buf, static_cast<std::size_t>(r));
    }
  }
  return true;
}

std::optional<json> SpeechProcess::next(std::chrono::milliseconds timeout) {
  auto until = Clock::now() + timeout;
  for (;;) {
    if (auto lf = outBuffer_.find('\n'); lf != std::string::npos) {
      std::string line = outBuffer_.substr(0, lf);
      outBuffer_.erase(0, lf + 1);
      return json::parse(line);
    }
    if (outClosed_) return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0 || !fill(left)) {
      if (Clock::now() >= until) return std::nullopt;
    }
  }
}

void SpeechProcess::closeInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

SpeechProcess::Ending SpeechProcess::finish(std::chrono::milliseconds timeout) {
  closeInput();
  auto until = Clock::now() + timeout;
  while ((!outClosed_ || err_ >= 0) && Clock::now() < until) {
    fill(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
  }
  Ending ending;
  if (!outClosed_ || err_ >= 0) kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  ending.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ending.restOfOutput = std::move(outBuffer_);
  ending.err = std::move(errBuffer_);
  return ending;
}

Scenario::Scenario(json scenario) {
  std::random_device rd;
  for (;;) {
    dir_ = std::filesystem::temp_directory_path() / ("speech-test-" + std::to_string(rd()));
    if (std::filesystem::create_directory(dir_)) break;
  }
  if (!scenario.contains("stateFile")) scenario["stateFile"] = statePath().string();
  std::ofstream(dir_ / "scenario.json") << scenario.dump();
}

Scenario::~Scenario() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::map<std::string, std::string> Scenario::env() const {
  return {{"ORVANE_SPEECH_SIM", (dir_ / "scenario.json").string()},
          {"ORVANE_SPEECH_SIM_LOG", (dir_ / "calls.log").string()}};
}

std::vector<json> Scenario::calls() const {
  std::ifstream in(dir_ / "calls.log");
  std::ostringstream s;
  s << in.rdbuf();
  return parseLines(s.str());
}

std::vector<std::string> Scenario::callNames() const {
  std::vector<std::string> names;
  for (const json& call : calls()) {
    std::string name = call["call"];
    if (call.contains("locale")) name += " " + call["locale"].get<std::string>();
    if (call.contains("text")) name += " " + call["text"].get<std::string>();
    names.push_back(name);
  }
  return names;
}

std::string Scenario::wav(const std::string& name, long frames, int rate) const {
  std::string path = (dir_ / name).string();
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file)
    throw std::runtime_error(std::string("cannot write ") + path + ": " + sf_strerror(nullptr));
  std::vector<short> silence(4096, 0);
  for (long left = frames; left > 0;) {
    sf_count_t n = std::min<long>(left, static_cast<long>(silence.size()));
    sf_writef_short(file, silence.data(), n);
    left -= n;
  }
  sf_close(file);
  return path;
}

Outcome runOnce(const std::map<std::string, std::string>& env, const std::string& input,
                const std::string& program) {
  testsupport::RunOptions options;
  options.env = env;
  options.input = input;
  testsupport::RunResult r = testsupport::run(program, options);
  Outcome run;
  run.exitStatus = r.exitStatus;
  run.timedOut = r.timedOut;
  run.out = r.out;
  run.err = r.err;
  run.replies = parseLines(r.out);
  return run;
}

}  // namespace speechtest

#include <gtest/gtest.h>

namespace speechtest {

std::vector<json> exchange(const Scenario& scenario, const std::vector<json>& requests,
                           std::size_t replies) {
  SpeechProcess process(scenario.env());
  for (const json& request : requests) process.send(request);
  std::vector<json> out;
  while (out.size() < replies) {
    std::optional<json> reply = process.next();
    if (!reply) break;
    out.push_back(*reply);
  }
  EXPECT_EQ(out.size(), replies);
  SpeechProcess::Ending ending = process.finish();
  EXPECT_EQ(ending.exitStatus, 0);
  EXPECT_EQ(ending.restOfOutput, "");
  EXPECT_EQ(ending.err, "");
  return out;
}

std::vector<json> untilFinal(SpeechProcess& process, const std::string& id,
                             std::chrono::milliseconds timeout) {
  std::vector<json> replies;
  while (std::optional<json> r = process.next(timeout)) {
    replies.push_back(*r);
    if ((*r)["id"] == id && !r->contains("event")) break;
  }
  return replies;
}

void expectCleanEnd(SpeechProcess& process) {
  SpeechProcess::Ending end = process.finish(30000ms);
  EXPECT_EQ(end.exitStatus, 0);
  EXPECT_EQ(end.restOfOutput, "");
  EXPECT_EQ(end.err, "") << "the program writes nothing to standard error";
}

}  // namespace speechtest
