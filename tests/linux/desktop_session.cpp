#include "desktop_session.h"

#include <fcntl.h>
#include <poll.h>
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
  pid_t other = 0;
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

// Waits until a test window's report file holds `line`.
bool waitForReport(const std::string& line, std::chrono::milliseconds limit,
                   const std::string& control = "control") {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    std::string report = slurp(state().dir / (control + ".ready"));
    if (report.find(line + "\n") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::vector<std::string> sessionEnvironment() {
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (!state().env.count(entry.substr(0, entry.find('=')))) envStrings.push_back(entry);
  }
  for (const auto& [name, value] : state().env) envStrings.push_back(name + "=" + value);
  return envStrings;
}

}  // namespace

pid_t spawnInSession(std::vector<std::string> args, posix_spawn_file_actions_t* actions) {
  std::vector<std::string> envStrings = sessionEnvironment();
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0) {
    throw std::runtime_error("cannot start " + args[0]);
  }
  return pid;
}

namespace {

pid_t spawn(std::vector<std::string> args, posix_spawn_file_actions_t* actions = nullptr) {
  return spawnInSession(std::move(args), actions);
}

// Starts testwin.py with its control file `control` and waits until it is up.
pid_t startWindow(const std::string& control, const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"/usr/bin/python3", std::string(DESKTOP_DIR) + "/testwin.py",
                                   (state().dir / control).string()};
  args.insert(args.end(), extra.begin(), extra.end());
  // The window's output goes to a log: it must not hold the test's pipes.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string log = (state().dir / (control + ".log")).string();
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = spawn(args, &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (!waitForReport("ready", std::chrono::seconds(15), control)) {
    throw std::runtime_error("the test window did not come up");
  }
  return pid;
}

void endWindow(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGCONT);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = 0;
}

}  // namespace

void DesktopSession::openOtherWindow() {
  std::filesystem::remove(state().dir / "other.ready");
  state().other = startWindow("other", {"--app-id", "org.focuscope.OtherWindow", "--title",
                                        "Another application"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

void DesktopSession::closeOtherWindow() {
  endWindow(state().other);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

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

  std::vector<std::string> args;
  std::istringstream extra(testwinArgs);
  for (std::string word; extra >> word;) args.push_back(word);
  s.window = startWindow("control", args);
}

void DesktopSession::stop() {
  State& s = state();
  endWindow(s.other);
  endWindow(s.window);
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

namespace linuxtest {

Conversation::Conversation(const std::vector<std::string>& args) {
  int input[2], output[2];
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  std::vector<std::string> argv = {FOCUSCOPE_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = spawn(argv, &actions);
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  close(output[1]);
  in_ = input[1];
  out_ = output[0];
}

Conversation::~Conversation() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    finish();
  }
  if (out_ >= 0) close(out_);
}

void Conversation::send(const std::string& line) {
  std::string data = line + "\n";
  if (write(in_, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
    throw std::runtime_error("cannot write to focuscope");
  }
}

std::string Conversation::receive() {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (buffer_.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd fd{out_, POLLIN, 0};
    if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) != 1) return {};
    char chunk[4096];
    ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return {};
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
  std::string line = buffer_.substr(0, buffer_.find('\n'));
  buffer_.erase(0, line.size() + 1);
  return line;
}

int Conversation::finish() {
  if (in_ >= 0) close(in_);
  in_ = -1;
  int status = 0;
  if (pid_ > 0) waitpid(pid_, &status, 0);
  pid_ = 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace linuxtest
