// The front application is found without asking the others: with two
// accessible applications on the desktop, a capture of the front one sends
// nothing to the other. Watched on the accessibility bus itself.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "desktop_test.h"
#include "support/session_script.h"

namespace linuxtest {
namespace {

std::string firstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  line.erase(0, line.find_first_not_of(" \t"));
  return line;
}

// A dbus-monitor of the accessibility bus for the life of the object; the
// method calls it saw as (sender, destination, member, path, interface).
class BusMonitor {
 public:
  struct Call {
    std::string sender, destination, member, path, interface;
  };

  explicit BusMonitor(const std::string& address) {
    log_ = DesktopSession::dir() / "a11y-monitor.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_ = spawnInSession({"/usr/bin/dbus-monitor", "--address", address, "--profile"}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The monitor has taken its place once it reports its own name lost.
    for (int i = 0;
         i < 300 && testsupport::readWholeFile(log_).find("NameLost") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~BusMonitor() { stop(); }

  std::vector<Call> stop() {
    if (pid_ > 0) {
      // Late replies and their follow-ups still arrive after the capture.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
    std::vector<Call> calls;
    std::istringstream lines(testsupport::readWholeFile(log_));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string type, timestamp, serial, sender, destination, path, interface, member;
      fields >> type >> timestamp >> serial >> sender >> destination >> path >> interface >> member;
      if (type == "mc") calls.push_back({sender, destination, member, path, interface});
    }
    return calls;
  }

  std::string log() const { return testsupport::readWholeFile(log_); }

  // Every method call, reply and error in the order the bus passed them:
  // (type, sender, destination, and for a call its path and member).
  struct Message {
    std::string type, sender, destination, path, member;
  };
  std::vector<Message> sequence() const {
    std::vector<Message> out;
    std::istringstream lines(log());
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string type, timestamp, serial, sender, destination, path, interface, member;
      fields >> type >> timestamp >> serial >> sender >> destination >> path >> interface >> member;
      if (type == "mc") out.push_back({type, sender, destination, path, member});
      if (type == "mr" || type == "err") out.push_back({type, sender, destination, {}, {}});
    }
    return out;
  }

 private:
  std::filesystem::path log_;
  pid_t pid_ = 0;
};

// The accessibility bus's address.
std::string accessibilityBus() {
  return firstLine(
      shell("dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus "
            "org.a11y.Bus.GetAddress"));
}

// The registry's connection on the accessibility bus at `address`.
std::string registryConnection(const std::string& address) {
  return firstLine(
      shell("dbus-send --bus='" + address +
            "' --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus "
            "org.freedesktop.DBus.GetNameOwner string:org.a11y.atspi.Registry"));
}

// focuscope's connections among the senders of `calls`: those that asked the
// registry for the applications.
std::set<std::string> focuscopeConnections(const std::vector<BusMonitor::Call>& calls) {
  std::set<std::string> own;
  for (const BusMonitor::Call& call : calls) {
    if (call.destination == "org.a11y.atspi.Registry" && call.member == "GetChildren") {
      own.insert(call.sender);
    }
  }
  return own;
}

// One full capture with the application's snapshot `cache` ("on" or "off"),
// watched on the accessibility bus at `address`: its output, the calls of
// focuscope's connections, and the monitor's log.
struct WatchedCapture {
  Output output;
  std::vector<BusMonitor::Call> calls;
  std::vector<BusMonitor::Message> sequence;
  std::string log;
};
WatchedCapture watchedCapture(const std::string& address, const char* cache,
                              const std::vector<std::string>& args = {}) {
  WatchedCapture watched;
  BusMonitor monitor(address);
  watched.output = runFocuscopeWith(args, {{"FOCUSCOPE_ATSPI_CACHE", cache}});
  std::vector<BusMonitor::Call> calls = monitor.stop();
  watched.log = monitor.log();
  watched.sequence = monitor.sequence();
  std::set<std::string> own = focuscopeConnections(calls);
  for (BusMonitor::Call& call : calls) {
    if (own.count(call.sender)) watched.calls.push_back(std::move(call));
  }
  return watched;
}

TEST_F(LinuxDesktopTest, CaptureAsksNoApplicationButTheFrontOne) {
  const std::string& kind = DesktopSession::kind().name;
  if (kind != "x11" && kind != "kde") {
    GTEST_SKIP() << "only X11's front window and KWin's window list name its process";
  }
  std::string address = accessibilityBus();
  ASSERT_FALSE(address.empty());
  std::string registry = registryConnection(address);
  ASSERT_FALSE(registry.empty());
  // The other window comes in front; the test window stays on the desktop.
  DesktopSession::openOtherWindow();
  std::vector<BusMonitor::Call> calls;
  std::string log;
  {
    BusMonitor monitor(address);
    nlohmann::json r = capture();
    EXPECT_EQ(r["windowTitle"], "Another application");
    calls = monitor.stop();
    log = monitor.log();
  }
  DesktopSession::closeOtherWindow();
  // Besides the registry and the bus daemon, only the front application is
  // asked anything.
  std::set<std::string> own = focuscopeConnections(calls), asked;
  ASSERT_FALSE(own.empty()) << log;
  for (const BusMonitor::Call& call : calls) {
    if (own.count(call.sender) && call.destination != registry &&
        call.destination != "org.a11y.atspi.Registry" &&
        call.destination != "org.freedesktop.DBus") {
      asked.insert(call.destination);
    }
  }
  EXPECT_EQ(asked.size(), 1u) << log;
}

// The front application is looked up once per capture on every session
// kind, whether the window system names its process (X11, KWin) or the
// front window is found among the applications' frames (Wayland): the
// window system's lookup is handed to the application's element. (A copy
// keystroke looks the front window up again, as the focus may have moved
// meanwhile: the text view's selection is read, so that none is sent.)
TEST_F(LinuxDesktopTest, CaptureListsTheRegisteredApplicationsOnce) {
  std::string address = accessibilityBus();
  ASSERT_FALSE(address.empty());
  DesktopSession::command("select text 6 10");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"--focused-only"}}) {
    std::string mode = args.empty() ? "capture" : args.front();
    std::vector<BusMonitor::Call> calls;
    std::string log;
    {
      BusMonitor monitor(address);
      nlohmann::json r = capture(args);
      EXPECT_EQ(r.value("windowTitle", ""), "Focuscope test window") << mode << " " << r;
      EXPECT_TRUE(r.contains("focusedRole")) << mode << " " << r;
      calls = monitor.stop();
      log = monitor.log();
    }
    int listings = 0;
    for (const BusMonitor::Call& call : calls) {
      if (call.destination == "org.a11y.atspi.Registry" && call.member == "GetChildren") ++listings;
    }
    EXPECT_EQ(listings, 1) << mode << "\n" << log;
  }
  DesktopSession::command("select text 0 0");
}

// A GTK 3 application offers a connection of its own, which no bus monitor
// sees. A capture keeps to the shared bus: with its snapshot the
// front application is asked for its cache there exactly once (not twice,
// not out of sight), and without it not at all.
TEST_F(LinuxDesktopTest, FrontApplicationIsAskedForItsCacheOnceOnTheSharedBus) {
  if (DesktopSession::kind().name != "x11") {
    GTEST_SKIP() << "only X11's front window names its process";
  }
  std::string address = accessibilityBus();
  ASSERT_FALSE(address.empty());
  std::string registry = registryConnection(address);
  ASSERT_FALSE(registry.empty());
  for (const char* cache : {"on", "off"}) {
    WatchedCapture w = watchedCapture(address, cache);
    EXPECT_EQ(w.output.exitStatus, 0) << w.output.err;
    EXPECT_NE(w.output.out.find("\"focusedRole\""), std::string::npos)
        << cache << ": " << w.output.out;
    ASSERT_FALSE(w.calls.empty()) << w.log;
    int cacheRequests = 0;
    for (const BusMonitor::Call& call : w.calls) {
      // The registry serves a cache too (an empty one): it is not counted.
      if (call.member == "GetItems" && call.destination != registry &&
          call.destination != "org.a11y.atspi.Registry") {
        ++cacheRequests;
      }
    }
    EXPECT_EQ(cacheRequests, std::string(cache) == "on" ? 1 : 0) << cache << "\n" << w.log;
  }
}

// An application without accessibility in front still has its window: the
// title and the application as the window system names them, and nothing
// inside, in both capture modes. The accessible test window stays behind it.
TEST_F(LinuxDesktopTest, WindowWithoutAccessibilityGivesItsTitle) {
  const std::string& kind = DesktopSession::kind().name;
  if (kind == "gnome") GTEST_SKIP() << "mutter tells other clients no front window";
  DesktopSession::openOtherWindow("--no-accessibility --prgname focuscope-plainwin");
  // X11 names a GTK window by its application id, Wayland by its app id.
  const std::string id = kind == "x11" ? "org.focuscope.OtherWindow" : "focuscope-plainwin";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"--focused-only"}}) {
    std::string mode = args.empty() ? "capture" : args.front();
    nlohmann::json r = capture(args);
    EXPECT_EQ(r.value("windowTitle", ""), "Another application") << mode << " " << r;
    EXPECT_EQ(r.value("bundleId", ""), id) << mode << " " << r;
    EXPECT_EQ(r.value("app", ""), id) << mode << " " << r;
    EXPECT_FALSE(r.contains("focusedRole")) << mode << " " << r;
    EXPECT_FALSE(r.contains("focusedText")) << mode << " " << r;
  }
  DesktopSession::closeOtherWindow();
}

// The walk sends the requests of the nodes ahead of it before it reads
// their answers, but the password field is asked nothing of its text, with
// the application's snapshot or without it.
TEST_F(LinuxDesktopTest, ReadAheadAsksThePasswordFieldNoText) {
  std::string address = accessibilityBus();
  ASSERT_FALSE(address.empty());
  std::string paths = shell("/usr/bin/python3 " + std::string(DESKTOP_DIR) + "/atspi_paths.py " +
                            std::to_string(DesktopSession::windowPid()) + " 'password text'");
  std::string password = firstLine(paths);
  ASSERT_EQ(password.rfind("/org/a11y/atspi/", 0), 0u) << paths;
  for (const char* cache : {"on", "off"}) {
    WatchedCapture w = watchedCapture(address, cache);
    EXPECT_EQ(w.output.exitStatus, 0) << w.output.err;
    EXPECT_NE(w.output.out.find("Password:"), std::string::npos) << cache << ": " << w.output.out;
    int textCalls = 0;
    for (const BusMonitor::Call& call : w.calls) {
      if (call.interface != "org.a11y.atspi.Text") continue;
      ++textCalls;
      EXPECT_NE(call.path, password) << cache << ": " << call.member << "\n" << w.log;
    }
    EXPECT_GT(textCalls, 0) << cache << "\n" << w.log;
  }
}

// The searches and stages of a capture that meet the same object share what
// was read of it: its states (but for the fresh reads of a current value,
// such as the focused control's editable state), its box and its children
// are asked for once, with the application's snapshot or without it.
TEST_F(LinuxDesktopTest, ACaptureAsksForEachObjectsStatesBoxAndChildrenOnce) {
  std::string address = accessibilityBus();
  ASSERT_FALSE(address.empty());
  for (const char* cache : {"on", "off"}) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"--focused-only"}}) {
      // Off X11 the full capture's copy keystroke looks the front application
      // up again (the registry's list and its windows): the focus may have
      // moved meanwhile.
      if (args.empty() && DesktopSession::kind().name != "x11") continue;
      std::string mode = std::string(cache) + (args.empty() ? " capture" : " --focused-only");
      WatchedCapture w = watchedCapture(address, cache, args);
      EXPECT_NE(w.output.out.find("\"focusedRole\""), std::string::npos) << mode << w.output.out;
      std::map<std::string, int> asked;
      for (const BusMonitor::Call& call : w.calls) {
        std::string member = call.member == "GetChildAtIndex" ? "GetChildren" : call.member;
        if (member == "GetState" || member == "GetExtents" || member == "GetChildren") {
          ++asked[call.destination + " " + call.path + " " + member];
        }
      }
      for (const auto& [request, count] : asked) {
        bool states = request.size() > 9 && request.substr(request.size() - 9) == " GetState";
        EXPECT_LE(count, states ? 2 : 1) << mode << ": " << request << "\n" << w.log;
      }
    }
  }
}

// The requests focuscope sent the front application, in rounds: a request
// sent after the application's latest answer to focuscope begins a new one.
// The application is the one asked for the states of its objects.
std::vector<std::vector<BusMonitor::Message>> roundsToTheFrontApplication(const WatchedCapture& w) {
  std::string app;
  for (const BusMonitor::Call& call : w.calls) {
    if (call.member == "GetState") {
      app = call.destination;
      break;
    }
  }
  std::set<std::string> own;
  for (const BusMonitor::Call& call : w.calls) own.insert(call.sender);
  std::vector<std::vector<BusMonitor::Message>> rounds;
  bool answered = true;
  for (const BusMonitor::Message& message : w.sequence) {
    if (message.type == "mc" && own.count(message.sender) && message.destination == app) {
      if (answered) rounds.emplace_back();
      rounds.back().push_back(message);
      answered = false;
    } else if (message.type != "mc" && message.sender == app && own.count(message.destination)) {
      answered = true;
    }
  }
  return rounds;
}

// The requests of a read of the front window and the focused control that
// do not depend on each other's answers go out together: the application's
// windows, name and toolkit; each window's states, role and interfaces; the
// focused control's; its selection and caret. Asked one at a time, the test
// window took 15 rounds, 16 with a selection (whose text is one more).
TEST_F(LinuxDesktopTest, FocusedOnlyWaitsForTheFrontApplicationFewTimes) {
  std::string address = accessibilityBus();
  ASSERT_FALSE(address.empty());
  for (const char* cache : {"on", "off"}) {
    WatchedCapture w = watchedCapture(address, cache, {"--focused-only"});
    EXPECT_NE(w.output.out.find("\"focusedEditable\":\"true\""), std::string::npos)
        << cache << ": " << w.output.out;
    std::size_t rounds = roundsToTheFrontApplication(w).size();
    EXPECT_GT(rounds, 0u) << cache << "\n" << w.log;
    EXPECT_LE(rounds, 9u) << cache << "\n" << w.log;
  }
}

// Without the application's snapshot, once an object's role and states have
// passed the secure test, the walk asks for its box together with its name
// or text: a label costs one round, not two.
TEST_F(LinuxDesktopTest, WalkWithoutTheSnapshotAsksABoxWithItsContent) {
  std::string address = accessibilityBus();
  ASSERT_FALSE(address.empty());
  WatchedCapture w = watchedCapture(address, "off");
  EXPECT_NE(w.output.out.find("Remember me"), std::string::npos) << w.output.out;
  int together = 0;
  for (const std::vector<BusMonitor::Message>& round : roundsToTheFrontApplication(w)) {
    std::set<std::string> boxes, contents;
    for (const BusMonitor::Message& call : round) {
      if (call.member == "GetExtents") boxes.insert(call.path);
      if (call.member == "GetText" || call.member == "Get") contents.insert(call.path);
    }
    for (const std::string& path : boxes) together += contents.count(path) ? 1 : 0;
  }
  EXPECT_GT(together, 0) << w.log;
}

}  // namespace
}  // namespace linuxtest
