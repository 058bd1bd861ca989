// focuscope against hostile peers of its accessibility bus: addresses that
// would run a program, buses that never answer, a background client that
// answers in the front application's place or floods us with signals.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop_test.h"
#include "support/process.h"

namespace linuxtest {
namespace {

namespace fs = std::filesystem;

using HostileBusTest = LinuxDesktopTest;

const std::string kHostile = std::string(DESKTOP_DIR) + "/hostile_bus.py";

std::string trimmed(std::string text) {
  text.erase(0, text.find_first_not_of(" \t\n"));
  text.erase(text.find_last_not_of(" \t\n") + 1);
  return text;
}

// The accessibility bus's address as the session bus's service tells it.
std::string realBusAddress() {
  return trimmed(
      shell("dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus "
            "org.a11y.Bus.GetAddress"));
}

void setRootBusProperty(const std::string& address) {
  shell("xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS '" + address + "'");
}

// A listening socket at `path` that accepts into its backlog and never
// reads, writes or accepts; with `fill`, its backlog is kept full.
struct SilentSocket {
  int fd = -1;
  int filler = -1;
  SilentSocket(const std::string& path, bool fill) {
    ::unlink(path.c_str());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd, fill ? 0 : 16), 0);
    if (fill) {
      // A backlog of 0 holds one connection: this one. The next connect
      // waits for room that never comes.
      filler = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
      EXPECT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
  }
  ~SilentSocket() {
    if (filler >= 0) ::close(filler);
    ::close(fd);
  }
};

// A bus daemon of our own at `path`, stopped by SIGSTOP once it listens.
struct StoppedDaemon {
  pid_t pid = 0;
  explicit StoppedDaemon(const std::string& path) {
    const std::string config = path + ".conf";
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path=" << path
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\"/><allow own=\"*\"/></policy>"
                             "</busconfig>\n";
    std::string out = shell("dbus-daemon --config-file=" + config + " --fork --print-pid=1");
    pid = std::stoi(trimmed(out));
    EXPECT_EQ(::kill(pid, SIGSTOP), 0);
  }
  ~StoppedDaemon() {
    ::kill(pid, SIGCONT);
    ::kill(pid, SIGTERM);
  }
};

// The capture's modes end within their hard timeout, the others within the
// setup's bound, when the bus takes the connection and never speaks, when
// its backlog is full, or when its daemon is stopped.
TEST_F(HostileBusTest, ASilentBusEndsEveryModeInTime) {
  DesktopSession::command("focus text");
  const fs::path dir = DesktopSession::dir();
  struct Mode {
    std::vector<std::string> args;
    double limitSeconds;  // generous: the bound plus slack for a loaded machine
  };
  const Mode modes[] = {
      {{}, 3.0},
      {{"--focused-only"}, 3.0},
      {{"--read-focused-value"}, 8.0},
      {{"--watch-focused"}, 8.0},
  };
  for (const char* peer : {"silent", "full", "stopped"}) {
    const std::string path = (dir / (std::string(peer) + ".sock")).string();
    std::optional<SilentSocket> socket;
    std::optional<StoppedDaemon> daemon;
    if (std::string(peer) == "stopped") {
      daemon.emplace(path);
    } else {
      socket.emplace(path, std::string(peer) == "full");
    }
    for (const Mode& mode : modes) {
      SCOPED_TRACE(std::string(peer) + " " + (mode.args.empty() ? "capture" : mode.args[0]));
      Output o = runFocuscopeWith(mode.args, {{"AT_SPI_BUS_ADDRESS", "unix:path=" + path}});
      EXPECT_EQ(o.exitStatus, 0) << o.err;
      EXPECT_LT(o.seconds, mode.limitSeconds);
      ASSERT_FALSE(o.out.empty()) << o.err;
      EXPECT_EQ(o.out.back(), '\n');
      EXPECT_TRUE(nlohmann::json::accept(o.out.substr(0, o.out.find('\n')))) << o.out;
    }
  }
}

// An address that would run a program or start a launcher names no bus,
// whether the environment or the X root window tells it (any X client may
// set that): nothing runs, and the capture goes on to the next source.
TEST_F(HostileBusTest, AnAddressThatWouldRunAProgramIsNoBus) {
  DesktopSession::command("focus text");
  const fs::path marker = DesktopSession::dir() / "ran";
  const std::string run =
      "unixexec:path=/bin/sh,argv0=sh,argv1=-c,argv2=touch%20" + marker.string();
  const std::string addresses[] = {
      run,
      "unix:path=/nonexistent/bus;" + run,
      run + ";unix:path=/nonexistent/bus",
      "autolaunch:",
      "unix:tmpdir=/tmp",
  };
  const bool x11 = DesktopSession::kind().name == "x11";
  const std::string real = realBusAddress();
  for (const std::string& address : addresses) {
    for (const char* source : {"environment", "root window"}) {
      if (std::string(source) == "root window" && !x11) continue;
      SCOPED_TRACE(address + " from the " + source);
      fs::remove(marker);
      Output o;
      if (std::string(source) == "environment") {
        o = runFocuscopeWith({}, {{"AT_SPI_BUS_ADDRESS", address}});
      } else {
        setRootBusProperty(address);
        o = runFocuscopeWith({}, {{"AT_SPI_BUS_ADDRESS", ""}});
        setRootBusProperty(real);
      }
      EXPECT_EQ(o.exitStatus, 0) << o.err;
      EXPECT_FALSE(fs::exists(marker));
      ASSERT_FALSE(o.out.empty()) << o.err;
      nlohmann::json r = nlohmann::json::parse(o.out);
      EXPECT_EQ(r.value("windowTitle", ""), "Focuscope test window") << o.out;
    }
  }
}

// A background client that overhears the capture's requests and answers
// them first with text of its own: its answers are dropped, and the front
// application's own are waited for.
TEST_F(HostileBusTest, AnotherClientCannotAnswerForTheFrontApplication) {
  DesktopSession::command("focus text");
  const fs::path ready = DesktopSession::dir() / "forger-ready";
  fs::remove(ready);
  pid_t forger = spawnInSession({"/usr/bin/python3", kHostile, "forge", ready.string()});
  for (int i = 0; i < 100 && !fs::exists(ready); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(fs::exists(ready));
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    Output o = runFocuscope({});
    EXPECT_EQ(o.out.find("FORGED"), std::string::npos) << o.out;
    nlohmann::json r = nlohmann::json::parse(o.out);
    EXPECT_EQ(r.value("focusedText", ""), "First line of notes\nSecond line here\nThird line");
  }
  ::kill(forger, SIGTERM);
  ::waitpid(forger, nullptr, 0);
}

// The same on the session bus, for the accessibility bus's address: a
// forged address is never connected to.
TEST_F(HostileBusTest, AnotherClientCannotTellTheAccessibilityBusAddress) {
  const bool x11 = DesktopSession::kind().name == "x11";
  const fs::path dir = DesktopSession::dir();
  const std::string forged = (dir / "forged.sock").string();
  SilentSocket socket(forged, false);
  ASSERT_EQ(::fcntl(socket.fd, F_SETFL, O_NONBLOCK), 0);
  const fs::path ready = dir / "address-forger-ready";
  fs::remove(ready);
  pid_t forger = spawnInSession(
      {"/usr/bin/python3", kHostile, "forge-address", ready.string(), "unix:path=" + forged});
  for (int i = 0; i < 100 && !fs::exists(ready); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(fs::exists(ready));
  const std::string real = realBusAddress();
  // The address then comes from the session bus alone (on X11 the root
  // window's is set aside), and its service is stopped: the forged answer
  // is the only one.
  const pid_t launcher = std::stoi(
      trimmed(shell("dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus "
                    "/org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID "
                    "string:org.a11y.Bus | awk '{print $2}'")));
  if (x11) shell("xprop -root -remove AT_SPI_BUS");
  ASSERT_EQ(::kill(launcher, SIGSTOP), 0);
  for (int run = 0; run < 3; ++run) {
    Output o = runFocuscopeWith({}, {{"AT_SPI_BUS_ADDRESS", ""}});
    EXPECT_EQ(o.exitStatus, 0) << o.err;
    EXPECT_LT(o.seconds, 3.0);
  }
  ::kill(launcher, SIGCONT);
  if (x11) setRootBusProperty(real);
  ::kill(forger, SIGTERM);
  ::waitpid(forger, nullptr, 0);
  int accepted = ::accept(socket.fd, nullptr, nullptr);
  EXPECT_LT(accepted, 0) << "focuscope connected to the forged address";
  if (accepted >= 0) ::close(accepted);
}

// Unicast signals from a background client, sent while the watcher waits
// for its next command, are drained: the next read still answers.
TEST_F(HostileBusTest, AFloodOfSignalsDoesNotEndTheWatcher) {
  DesktopSession::command("focus entry");
  Conversation watch({"--watch-focused"});
  nlohmann::json first = nlohmann::json::parse(watch.receive());
  ASSERT_EQ(first["initial"], true);
  testsupport::RunOptions options;
  options.args = {kHostile, "flood", "focuscope", "200"};
  options.env = DesktopSession::env();
  options.killAfter = std::chrono::milliseconds(60000);
  testsupport::RunResult flood = testsupport::run("/usr/bin/python3", options);
  ASSERT_EQ(flood.exitStatus, 0) << flood.err;
  EXPECT_EQ(trimmed(flood.out), "1");
  watch.send("read");
  nlohmann::json after = nlohmann::json::parse(watch.receive());
  EXPECT_FALSE(after.contains("invalid")) << after;
  EXPECT_EQ(after["value"], first["value"]);
  watch.send("quit");
  EXPECT_EQ(watch.finish(), 0);
  DesktopSession::command("focus text");
}

}  // namespace
}  // namespace linuxtest
