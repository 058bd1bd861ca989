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

// What differs between the kinds of session the tests run on: the window
// system, the bundle id the test window gets there, and the command-line
// clipboard tools of the window system.
struct SessionKind {
  std::string name;  // "x11", "wayland", "gnome" or "kde", as session.sh takes it
  std::string bundleId;
  // Shell commands: the clipboard's types one a line; a type's data (the
  // type in $TYPE); standard input made the clipboard as one type ($TYPE).
  std::string listTypes;
  std::string readType;
  std::string writeType;
  // The clipboard's type of UTF-8 text.
  std::string plainTextType;
  // A shell command that presses a key without effect in the focused window
  // (a fresh input event for the toolkit); empty where none is needed.
  std::string pressKey;
};

// The kinds of session, by name; null for an unknown name.
const SessionKind* sessionKind(const std::string& name);

class DesktopSession {
 public:
  // Starts a session of `kind` and the test window (extra arguments for
  // testwin.py). `skipReason` is set when the session's display server
  // cannot start on this machine; any other failure throws.
  static void start(const SessionKind& kind, const std::string& testwinArgs = "");
  static const SessionKind& kind();
  static void stop();
  static const std::optional<std::string>& skipReason();

  // DISPLAY and DBUS_SESSION_BUS_ADDRESS of the session.
  static const std::map<std::string, std::string>& env();
  // Sends one command to the test window and waits until it is done.
  static void command(const std::string& line);
  static pid_t windowPid();
  // A second test window of another application, which takes the focus;
  // closed by closeOtherWindow (or at stop).
  // `testwinArgs` as for start (such as "--labels 300").
  static void openOtherWindow(const std::string& testwinArgs = "");
  // Sends one command to the second window and waits until it is done.
  static void commandOther(const std::string& line);
  static void closeOtherWindow();
  // A terminal window (testwin.py --terminal with `extra` arguments), which
  // takes the focus; its recorder's log is returned. Closed by closeTerminal
  // (or at stop).
  static std::filesystem::path openTerminal(const std::vector<std::string>& extra);
  static void closeTerminal();
  // An assistive technology's event listener (tests/desktop/listener.py),
  // running from start: GTK's bridge offers its object cache only while one
  // listens. A window opened while none runs offers no cache.
  static void startListener();
  static void stopListener();
  static const std::filesystem::path& dir();

  // The clipboard through the session's command-line tools: its types (the
  // window system's names) and one type's data.
  static std::vector<std::string> clipboardTypes();
  static std::string clipboardData(const std::string& type);
  // Every content type of the clipboard with its data, as another client
  // reads them (the X selection's meta types left out).
  static std::map<std::string, std::string> clipboardContents();
  // Makes `text` the clipboard, served by the tool as `type` (the plain-text
  // type when empty).
  static void setClipboard(const std::string& text, const std::string& type = "");

  // A Wayland session only: starts a second compositor without the
  // foreign-toplevel, virtual-keyboard and data-control protocols (headless
  // weston), ended with the session. Its display name; absent, with the
  // reason in `why`, when it cannot start.
  static std::optional<std::string> startBareCompositor(std::string& why);
};

// Sets the session's variables in this process (for in-process backend use).
void exportSessionEnv();

// The focuscope binary the session's tests run: on KDE the one installed in
// the test prefix, which KWin's .desktop file there names; else the build's.
std::string focuscopeBin();

// Runs `focuscope` with the given arguments in the session.
struct Output {
  int exitStatus = -1;
  std::string out;
  std::string err;
  double seconds = 0;
};
Output runFocuscope(const std::vector<std::string>& args, const std::string& input = "",
                    bool keepStdinOpen = false);
// The same with some of the session's variables replaced.
Output runFocuscopeWith(const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env);
// The same for another program (such as a focuscope no .desktop file names).
Output runProgramWith(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::string& input = "");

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
