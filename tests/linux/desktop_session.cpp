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
#include "support/session_script.h"

extern char** environ;

namespace linuxtest {
namespace {

// The sessions the end-to-end tests run on. GTK names a native Wayland
// window's app id after the program (its prgname), an X window's
// application id after the GApplication.
const SessionKind kSessions[] = {
    {"x11", "org.focuscope.TestWindow", "xclip -selection clipboard -o -t TARGETS",
     "xclip -selection clipboard -o -t \"$TYPE\"",
     "xclip -selection clipboard -i -t \"$TYPE\" >/dev/null 2>&1", "UTF8_STRING", ""},
    {"wayland", "focuscope-testwin", "wl-paste -l", "wl-paste -n -t \"$TYPE\"",
     "wl-copy -t \"$TYPE\" >/dev/null 2>&1", "text/plain;charset=utf-8", "wtype -k Shift_L"},
    // On GNOME the application id is the name the process owns on the
    // session bus (a GApplication's id); the clipboard is reached through
    // mutter's remote desktop service.
    {"gnome", "org.focuscope.TestWindow", "/usr/bin/python3 " DESKTOP_DIR "/gnome_remote.py list",
     "/usr/bin/python3 " DESKTOP_DIR "/gnome_remote.py read \"$TYPE\"",
     "/usr/bin/python3 " DESKTOP_DIR "/gnome_remote.py write \"$TYPE\" >/dev/null 2>&1",
     "text/plain;charset=utf-8", "/usr/bin/python3 " DESKTOP_DIR "/gnome_remote.py key Shift_L"},
    // KWin offers data-control to every client, so wl-clipboard works there;
    // a key press comes from KWin's fake input.
    {"kde", "focuscope-testwin", "wl-paste -l", "wl-paste -n -t \"$TYPE\"",
     "wl-copy -t \"$TYPE\" >/dev/null 2>&1", "text/plain;charset=utf-8", KWIN_FAKE_KEY_BIN},
};

struct State {
  const SessionKind* kind = &kSessions[0];
  testsupport::ScriptSession session;
  std::optional<std::string> skip;
  pid_t window = 0;
  pid_t other = 0;
  pid_t terminal = 0;
  pid_t listener = 0;
  int commands = 0;
  int otherCommands = 0;
};

State& state() {
  static State s;
  return s;
}

// Waits until a test window's report file holds `line`.
bool waitForReport(const std::string& line, std::chrono::milliseconds limit,
                   const std::string& control = "control") {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    std::string report = testsupport::readWholeFile(state().session.dir / (control + ".ready"));
    if (report.find(line + "\n") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::vector<std::string> sessionEnvironment() {
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (!state().session.env.count(entry.substr(0, entry.find('=')))) envStrings.push_back(entry);
  }
  for (const auto& [name, value] : state().session.env) {
    if (!value.empty()) envStrings.push_back(name + "=" + value);
  }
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
                                   (state().session.dir / control).string()};
  args.insert(args.end(), extra.begin(), extra.end());
  // The window's output goes to a log: it must not hold the test's pipes.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string log = (state().session.dir / (control + ".log")).string();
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

void DesktopSession::openOtherWindow(const std::string& testwinArgs) {
  std::filesystem::remove(state().session.dir / "other.ready");
  std::filesystem::remove(state().session.dir / "other");
  state().otherCommands = 0;
  std::vector<std::string> args = {"--app-id", "org.focuscope.OtherWindow", "--title",
                                   "Another application"};
  std::istringstream extra(testwinArgs);
  for (std::string word; extra >> word;) args.push_back(word);
  state().other = startWindow("other", args);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

void DesktopSession::closeOtherWindow() {
  endWindow(state().other);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

std::filesystem::path DesktopSession::openTerminal(const std::vector<std::string>& extra) {
  endWindow(state().terminal);
  std::filesystem::path log = state().session.dir / "terminal-recorder.log";
  for (const char* name : {"terminal", "terminal.ready"})
    std::filesystem::remove(state().session.dir / name);
  std::filesystem::remove(log);
  std::vector<std::string> args = {"--app-id",   "org.focuscope.TestTerminal",
                                   "--title",    "Test terminal",
                                   "--terminal", log.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  state().terminal = startWindow("terminal", args);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return log;
}

void DesktopSession::closeTerminal() {
  endWindow(state().terminal);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

void DesktopSession::startListener() {
  if (state().listener > 0) return;
  std::filesystem::path ready = state().session.dir / "listener.ready";
  std::filesystem::remove(ready);
  state().listener =
      spawn({"/usr/bin/python3", std::string(DESKTOP_DIR) + "/listener.py", ready.string()});
  if (!waitForReport("registered", std::chrono::seconds(15), "listener")) {
    throw std::runtime_error("the event listener did not register");
  }
  // The applications take the registration on their main loops.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

void DesktopSession::stopListener() {
  endWindow(state().listener);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

const SessionKind* sessionKind(const std::string& name) {
  for (const SessionKind& kind : kSessions) {
    if (kind.name == name) return &kind;
  }
  return nullptr;
}

const SessionKind& DesktopSession::kind() { return *state().kind; }

void DesktopSession::start(const SessionKind& kind, const std::string& testwinArgs) {
  State& s = state();
  // A new session: nothing of an earlier one carries over.
  s = State{};
  s.kind = &kind;
  std::vector<std::string> sessionArgs = {kind.name};
  // KWin finds the .desktop files of focuscope's test prefix.
  if (kind.name == "kde") sessionArgs.push_back(FOCUSCOPE_KDE_PREFIX);
  testsupport::startScriptSession(s.session, DESKTOP_DIR, "/tmp/focuscope-desktop-XXXXXX",
                                  sessionArgs);
  if (s.session.unavailable) {
    s.skip = "no " + kind.name + " session on this machine: " + *s.session.unavailable;
    return;
  }

  std::vector<std::string> args;
  std::istringstream extra(testwinArgs);
  for (std::string word; extra >> word;) args.push_back(word);
  // A start that fails ends what it started: the test program's teardown
  // does not run after a failed set-up.
  try {
    s.window = startWindow("control", args);
    startListener();
  } catch (...) {
    stop();
    throw;
  }
}

void DesktopSession::stop() {
  State& s = state();
  endWindow(s.other);
  endWindow(s.terminal);
  endWindow(s.window);
  endWindow(s.listener);
  testsupport::stopScriptSession(s.session, DESKTOP_DIR);
}

const std::optional<std::string>& DesktopSession::skipReason() { return state().skip; }
const std::map<std::string, std::string>& DesktopSession::env() { return state().session.env; }
pid_t DesktopSession::windowPid() { return state().window; }
const std::filesystem::path& DesktopSession::dir() { return state().session.dir; }

namespace {

void sendCommand(const std::string& control, int& count, const std::string& line) {
  {
    std::ofstream out(state().session.dir / control, std::ios::app);
    out << line << "\n";
  }
  ++count;
  if (!waitForReport("done " + std::to_string(count), std::chrono::seconds(10), control)) {
    throw std::runtime_error("the test window did not do: " + line);
  }
  // Let the toolkit's accessibility events go out.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace

void DesktopSession::command(const std::string& line) {
  sendCommand("control", state().commands, line);
}

void DesktopSession::commandOther(const std::string& line) {
  sendCommand("other", state().otherCommands, line);
}

void exportSessionEnv() {
  for (const auto& [name, value] : DesktopSession::env()) setenv(name.c_str(), value.c_str(), 1);
}

std::string focuscopeBin() {
  if (DesktopSession::kind().name == "kde") return FOCUSCOPE_KDE_PREFIX "/bin/focuscope";
  return FOCUSCOPE_BIN;
}

Output runFocuscope(const std::vector<std::string>& args, const std::string& input,
                    bool keepStdinOpen) {
  testsupport::RunOptions options;
  options.args = args;
  options.env = DesktopSession::env();
  options.input = input;
  options.keepStdinOpen = keepStdinOpen;
  testsupport::RunResult r = testsupport::run(focuscopeBin(), options);
  return {r.exitStatus, r.out, r.err, r.wall.count()};
}

std::optional<std::string> DesktopSession::startBareCompositor(std::string& why) {
  testsupport::RunOptions options;
  options.args = {std::string(DESKTOP_DIR) + "/session.sh", "bare", state().session.dir.string()};
  testsupport::RunResult r = testsupport::run("/bin/bash", options);
  if (r.exitStatus != 0) {
    why = r.err;
    return std::nullopt;
  }
  std::string name = testsupport::readWholeFile(state().session.dir / "bare-display");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

Output runFocuscopeWith(const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env) {
  return runProgramWith(focuscopeBin(), args, env);
}

Output runProgramWith(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::string& input) {
  testsupport::RunOptions options;
  options.args = args;
  options.input = input;
  options.env = DesktopSession::env();
  for (const auto& [name, value] : env) options.env[name] = value;
  testsupport::RunResult r = testsupport::run(program, options);
  return {r.exitStatus, r.out, r.err, r.wall.count()};
}

std::vector<std::string> DesktopSession::clipboardTypes() {
  std::vector<std::string> types;
  std::istringstream lines(shell(kind().listTypes));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) types.push_back(line);
  }
  return types;
}

std::string DesktopSession::clipboardData(const std::string& type) {
  testsupport::RunOptions options;
  options.args = {"-c", kind().readType};
  options.env = DesktopSession::env();
  options.env["TYPE"] = type;
  return testsupport::run("/bin/sh", options).out;
}

std::map<std::string, std::string> DesktopSession::clipboardContents() {
  std::map<std::string, std::string> contents;
  for (const std::string& type : clipboardTypes()) {
    // Types that describe the X selection rather than hold its content.
    if (type == "TARGETS" || type == "TIMESTAMP" || type == "MULTIPLE" || type == "SAVE_TARGETS") {
      continue;
    }
    contents[type] = clipboardData(type);
  }
  return contents;
}

void DesktopSession::setClipboard(const std::string& text, const std::string& type) {
  testsupport::RunOptions options;
  options.args = {"-c", kind().writeType};
  options.env = DesktopSession::env();
  options.env["TYPE"] = type.empty() ? kind().plainTextType : type;
  options.input = text;
  testsupport::run("/bin/sh", options);
  // The tool serves the clipboard from a process of its own once it owns it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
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
  std::vector<std::string> argv = {focuscopeBin()};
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
