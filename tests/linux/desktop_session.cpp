#include "desktop_session.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/process.h"

extern char** environ;

namespace linuxtest {
namespace {

struct State {
  std::filesystem::path dir;
  std::map<std::string, std::string> env;
  std::optional<std::string> skip;
  pid_t window = 0;
  int commands = 0;
  bool started = false;
};

State& state() {
  static State s;
  return s;
}

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Waits until the test window's report file holds `line`.
bool waitForReport(const std::string& line, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    std::string report = slurp(state().dir / "control.ready");
    if (report.find(line + "\n") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

void DesktopSession::start(const std::string& testwinArgs) {
  State& s = state();
  char pattern[] = "/tmp/focuscope-desktop-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  s.dir = pattern;
  std::string script = std::string(DESKTOP_DIR) + "/session.sh";
  testsupport::RunOptions options;
  options.args = {script, "start", s.dir.string()};
  testsupport::RunResult r = testsupport::run("/bin/bash", options);
  if (r.exitStatus == 77) {
    s.skip = "no virtual X server on this machine: " + r.err;
    return;
  }
  s.started = true;
  if (r.exitStatus != 0) throw std::runtime_error("session.sh start failed: " + r.err);
  std::istringstream env(slurp(s.dir / "env"));
  for (std::string line; std::getline(env, line);) {
    // export NAME=value or export NAME='value'
    std::string body = line.substr(line.find(' ') + 1);
    std::string name = body.substr(0, body.find('='));
    std::string value = body.substr(body.find('=') + 1);
    if (value.size() >= 2 && value.front() == '\'') value = value.substr(1, value.size() - 2);
    s.env[name] = value;
  }

  std::vector<std::string> args = {"/usr/bin/python3", std::string(DESKTOP_DIR) + "/testwin.py",
                                   (s.dir / "control").string()};
  std::istringstream extra(testwinArgs);
  for (std::string word; extra >> word;) args.push_back(word);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (!s.env.count(entry.substr(0, entry.find('=')))) envStrings.push_back(entry);
  }
  for (const auto& [name, value] : s.env) envStrings.push_back(name + "=" + value);
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  if (posix_spawn(&s.window, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
    throw std::runtime_error("cannot start testwin.py");
  }
  if (!waitForReport("ready", std::chrono::seconds(15))) {
    throw std::runtime_error("the test window did not come up");
  }
}

void DesktopSession::stop() {
  State& s = state();
  if (s.window > 0) {
    kill(s.window, SIGCONT);
    kill(s.window, SIGTERM);
    waitpid(s.window, nullptr, 0);
    s.window = 0;
  }
  if (s.started) {
    testsupport::RunOptions options;
    options.args = {std::string(DESKTOP_DIR) + "/session.sh", "stop", s.dir.string()};
    testsupport::run("/bin/bash", options);
    s.started = false;
  }
  if (!s.dir.empty()) std::filesystem::remove_all(s.dir);
}

const std::optional<std::string>& DesktopSession::skipReason() { return state().skip; }
const std::map<std::string, std::string>& DesktopSession::env() { return state().env; }
pid_t DesktopSession::windowPid() { return state().window; }
const std::filesystem::path& DesktopSession::dir() { return state().dir; }

void DesktopSession::command(const std::string& line) {
  State& s = state();
  {
    std::ofstream out(s.dir / "control", std::ios::app);
    out << line << "\n";
  }
  ++s.commands;
  if (!waitForReport("done " + std::to_string(s.commands), std::chrono::seconds(10))) {
    throw std::runtime_error("the test window did not do: " + line);
  }
  // Let the toolkit's accessibility events go out.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void exportSessionEnv() {
  for (const auto& [name, value] : DesktopSession::env()) setenv(name.c_str(), value.c_str(), 1);
}

Output runFocuscope(const std::vector<std::string>& args, const std::string& input,
                    bool keepStdinOpen) {
  testsupport::RunOptions options;
  options.args = args;
  options.env = DesktopSession::env();
  options.input = input;
  options.keepStdinOpen = keepStdinOpen;
  testsupport::RunResult r = testsupport::run(FOCUSCOPE_BIN, options);
  return {r.exitStatus, r.out, r.err, r.wall.count()};
}

std::string shell(const std::string& line) {
  testsupport::RunOptions options;
  options.args = {"-c", line};
  options.env = DesktopSession::env();
  return testsupport::run("/bin/sh", options).out;
}

}  // namespace linuxtest
