// Whole-process runs for benchmarks: start a program with its output thrown
// away and wait for it.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace focuscope::bench {

// Runs `program` with the environment of this process, less every variable
// whose name starts with `dropPrefix`, plus `extraEnv` ("NAME=value"), with
// standard output and error sent to /dev/null. False when it cannot start.
inline bool runQuietly(const std::string& program, const std::string& dropPrefix = {},
                       const std::vector<std::string>& extraEnv = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string path = program;
  std::vector<char*> argv = {path.data(), nullptr};
  std::vector<std::string> extra = extraEnv;
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) {
    if (dropPrefix.empty() || std::string(*e).rfind(dropPrefix, 0) != 0) envp.push_back(*e);
  }
  for (std::string& e : extra) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  bool started = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (started) {
    int status = 0;
    waitpid(pid, &status, 0);
  }
  return started;
}

}  // namespace focuscope::bench
