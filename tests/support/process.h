// Runs a program the way its parent process would: arguments, environment,
// bytes on standard input, and everything it writes and how it ends.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct RunOptions {
  std::vector<std::string> args;
  // Added to (or, with an empty value, removed from) the test's environment.
  std::map<std::string, std::string> env;
  std::string input;
  // Keep standard input open after writing `input` until the process ends.
  bool keepStdinOpen = false;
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
};

RunResult run(const std::string& program, const RunOptions& options = {});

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
