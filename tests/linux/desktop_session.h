// A private virtual desktop with the project's GTK test window, for the
// Linux backend's end-to-end tests: started once for the test program by
// tests/desktop/session.sh, torn down at its end.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace linuxtest {

class DesktopSession {
 public:
  // Starts the session and the test window (extra arguments for testwin.py).
  // `skipReason` is set when the X server cannot start on this machine; any
  // other failure throws.
  static void start(const std::string& testwinArgs = "");
  static void stop();
  static const std::optional<std::string>& skipReason();

  // DISPLAY and DBUS_SESSION_BUS_ADDRESS of the session.
  static const std::map<std::string, std::string>& env();
  // Sends one command to the test window and waits until it is done.
  static void command(const std::string& line);
  static pid_t windowPid();
  // A second test window of another application, which takes the focus;
  // closed by closeOtherWindow (or at stop).
  static void openOtherWindow();
  static void closeOtherWindow();
  static const std::filesystem::path& dir();
};

// Sets the session's variables in this process (for in-process backend use).
void exportSessionEnv();

// Runs `focuscope` with the given arguments in the session.
struct Output {
  int exitStatus = -1;
  std::string out;
  std::string err;
  double seconds = 0;
};
Output runFocuscope(const std::vector<std::string>& args, const std::string& input = "",
                    bool keepStdinOpen = false);

// Runs a shell command line in the session's environment; its standard output.
std::string shell(const std::string& line);

// Starts `args` (argv[0] a path) in the session's environment with the given
// file actions; the caller waits for it. Throws when it cannot start.
pid_t spawnInSession(std::vector<std::string> args, posix_spawn_file_actions_t* actions = nullptr);

// focuscope run as the host runs the watcher: lines written to its standard
// input one at a time, its answers read line by line.
class Conversation {
 public:
  explicit Conversation(const std::vector<std::string>& args);
  ~Conversation();
  void send(const std::string& line);
  // The next line without its line feed; empty after 5 s without one or at
  // the end of output.
  std::string receive();
  // Closes standard input and waits: the exit status.
  int finish();

 private:
  pid_t pid_ = 0;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace linuxtest
