#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testsupport {
namespace {

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (!changes.count(name)) env.push_back(entry);
  }
  for (const auto& [name, value] : changes) {
    if (!value.empty()) env.push_back(name + "=" + value);
  }
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

struct Spawned {
  pid_t pid = 0;
  int in = -1, out = -1, err = -1;  // the parent's ends
  std::chrono::steady_clock::time_point start;
};

Spawned spawn(const std::string& program, const RunOptions& options) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  // The flag belongs to the pipe's reading side, which the child inherits.
  if (options.nonBlockingStdin) fcntl(in[0], F_SETFL, fcntl(in[0], F_GETFL) | O_NONBLOCK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env = environmentWith(options.env);
  auto argp = pointers(argv);
  auto envp = pointers(env);

  Spawned spawned;
  spawned.start = std::chrono::steady_clock::now();
  int rc = posix_spawn(&spawned.pid, program.c_str(), &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  spawned.in = in[1];
  spawned.out = out[0];
  spawned.err = err[0];
  return spawned;
}

void endWith(RunResult& result, int status) {
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
}

}  // namespace

int startLogged(std::vector<std::string> args, const std::map<std::string, std::string>& env,
                const std::filesystem::path& log, bool ownProcessGroup) {
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (!env.count(entry.substr(0, entry.find('=')))) envStrings.push_back(entry);
  }
  for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string logPath = log.string();
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (ownProcessGroup) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

RunResult run(const std::string& program, const RunOptions& options) {
  Spawned spawned = spawn(program, options);
  pid_t pid = spawned.pid;
  auto start = spawned.start;
  const int outFd = spawned.out, errFd = spawned.err;

  signal(SIGPIPE, SIG_IGN);
  RunResult result;
  std::string_view pending = options.input;
  int inFd = spawned.in;
  if (pending.empty() && !options.keepStdinOpen) {
    close(inFd);
    inFd = -1;
  } else if (inFd >= 0) {
    fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  bool outOpen = true, errOpen = true;
  auto killAt = start + options.killAfter;
  while (outOpen || errOpen) {
    std::vector<pollfd> fds;
    if (outOpen) fds.push_back({outFd, POLLIN, 0});
    if (errOpen) fds.push_back({errFd, POLLIN, 0});
    if (inFd >= 0 && !pending.empty()) fds.push_back({inFd, POLLOUT, 0});
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        killAt - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    int n = poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    for (const pollfd& p : fds) {
      if (!p.revents) continue;
      if (p.fd == inFd) {
        ssize_t w = write(inFd, pending.data(), pending.size());
        if (w > 0) pending.remove_prefix(static_cast<std::size_t>(w));
        if (w < 0 && errno != EAGAIN) pending = {};
        if (pending.empty() && !options.keepStdinOpen) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t r = read(p.fd, buf, sizeof buf);
      if (r <= 0) {
        (p.fd == outFd ? outOpen : errOpen) = false;
      } else {
        (p.fd == outFd ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
      }
    }
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  result.wall = std::chrono::steady_clock::now() - start;
  result.maxResidentKb = usage.ru_maxrss;
  if (inFd >= 0) close(inFd);
  close(outFd);
  close(errFd);
  endWith(result, status);
  return result;
}

Session::Session(const std::string& program, const RunOptions& options) {
  signal(SIGPIPE, SIG_IGN);
  Spawned spawned = spawn(program, options);
  pid_ = spawned.pid;
  in_ = spawned.in;
  out_ = spawned.out;
  err_ = spawned.err;
  start_ = spawned.start;
  killAt_ = start_ + options.killAfter;
}

Session::~Session() {
  if (!ended_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) close(fd);
  }
}

void Session::send(std::string_view bytes) {
  while (!bytes.empty() && in_ >= 0) {
    ssize_t w = write(in_, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // the program no longer reads
    bytes.remove_prefix(static_cast<std::size_t>(w));
  }
}

void Session::closeInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

bool Session::pump(std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds;
  if (out_ >= 0) fds.push_back({out_, POLLIN, 0});
  if (err_ >= 0) fds.push_back({err_, POLLIN, 0});
  if (fds.empty()) return false;
  auto untilKill = std::chrono::duration_cast<std::chrono::milliseconds>(
      killAt_ - std::chrono::steady_clock::now());
  if (untilKill.count() <= 0) {
    kill(pid_, SIGKILL);
    return true;
  }
  int n = poll(fds.data(), fds.size(), static_cast<int>(std::min(timeout, untilKill).count()));
  if (n < 0 && errno == EINTR) return true;
  for (const pollfd& p : fds) {
    if (!p.revents) continue;
    char buf[65536];
    ssize_t r = read(p.fd, buf, sizeof buf);
    int& fd = p.fd == out_ ? out_ : err_;
    if (r <= 0) {
      close(fd);
      fd = -1;
    } else {
      (p.fd == out_ ? outBuffer_ : errBuffer_).append(buf, static_cast<std::size_t>(r));
    }
  }
  return true;
}

std::optional<std::string> Session::readLine(std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto nl = outBuffer_.find('\n'); nl != std::string::npos) {
      std::string line = outBuffer_.substr(0, nl + 1);
      outBuffer_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_ < 0) return std::nullopt;
    if (!pump(left)) return std::nullopt;
  }
}

RunResult Session::finish() {
  closeInput();
  while (pump(std::chrono::milliseconds(1000))) {
  }
  RunResult result;
  int status = 0;
  waitpid(pid_, &status, 0);
  ended_ = true;
  result.wall = std::chrono::steady_clock::now() - start_;
  result.timedOut = std::chrono::steady_clock::now() >= killAt_;
  result.out = std::move(outBuffer_);
  result.err = std::move(errBuffer_);
  endWith(result, status);
  return result;
}

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() / ("fs-test-" + std::to_string(rd()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& content) const {
  auto target = path_ / name;
  auto temp = path_ / (name + ".tmp");
  {
    std::ofstream f(temp, std::ios::binary);
    f << content;
  }
  std::filesystem::rename(temp, target);
  return target;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace testsupport
