// Runs a program the way its parent process would: arguments, environment,
// bytes on standard input, and everything it writes and how it ends.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct RunOptions {
  std::vector<std::string> args;
  // Added to (or, with an empty value, removed from) the test's environment.
  std::map<std::string, std::string> env;
  std::string input;
  // Keep standard input open after writing `input` until the process ends.
  bool keepStdinOpen = false;
  // The program's standard input is a pipe in non-blocking mode (O_NONBLOCK),
  // as some hosts hand it over.
  bool nonBlockingStdin = false;
  // The process is killed after this long; `timedOut` then tells.
  std::chrono::milliseconds killAfter{20000};
};

struct RunResult {
  int exitStatus = -1;  // -1 when ended by a signal
  int signal = 0;
  bool timedOut = false;
  std::string out;
  std::string err;
  std::chrono::duration<double> wall{};
  // The most memory the process held at once (its peak resident set).
  long maxResidentKb = 0;
};

RunResult run(const std::string& program, const RunOptions& options = {});

// Starts `args` (args[0] a path) in the background with the test's
// environment, `env` set over it, standard input from /dev/null and both
// outputs appended to `log`; in a process group of its own when
// `ownProcessGroup`. Throws when it cannot be started.
int startLogged(std::vector<std::string> args, const std::map<std::string, std::string>& env,
                const std::filesystem::path& log, bool ownProcessGroup = false);

// A program kept running while the test talks to it, line by line: for
// line-oriented services whose answers must be read before the next request.
// `input` and `keepStdinOpen` of the options are not used (send and
// closeInput take their place); `killAfter` bounds the whole session.
class Session {
 public:
  Session(const std::string& program, const RunOptions& options = {});
  // Kills the program if it still runs.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Writes all of `bytes` to its standard input (blocking).
  void send(std::string_view bytes);
  void closeInput();
  // The next line of standard output, with its line feed; absent when the
  // program closed its output first or nothing came within `timeout`.
  std::optional<std::string> readLine(
      std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // Closes standard input and waits for the end. `out` holds what was not yet
  // read by readLine; `err` everything written to standard error.
  RunResult finish();

 private:
  // Reads what is ready on either output, waiting at most `timeout`; false
  // when both outputs are closed.
  bool pump(std::chrono::milliseconds timeout);

  int pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string outBuffer_, errBuffer_;
  std::chrono::steady_clock::time_point start_, killAt_;
  bool ended_ = false;
};

// A fresh directory removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes `content` to `name` inside the directory (atomically, by rename)
  // and returns its path.
  std::filesystem::path write(const std::string& name, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);

}  // namespace testsupport
