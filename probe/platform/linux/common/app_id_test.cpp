#include "common/app_id.h"

#include "common/dbus.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace ax::gnome {
namespace {

// Installed applications given as a table: id, Exec, StartupWMClass.
class TableApplications final : public InstalledApplications {
 public:
  explicit TableApplications(std::vector<InstalledEntry> entries) : entries_(std::move(entries)) {}
  bool installed(const std::string& desktopId) override {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const InstalledEntry& e) { return e.desktopId == desktopId; });
  }
  const std::vector<InstalledEntry>& all() override {
    ++listed;
    return entries_;
  }
  int listed = 0;

 private:
  std::vector<InstalledEntry> entries_;
};

InstalledEntry entry(const char* id, const char* exec, const char* wmClass = "",
                     bool terminal = false) {
  return {id, {exec, "", wmClass, terminal}};
}

// Debian's LibreOffice: /usr/bin/libreoffice links to the script that starts
// the binary beside it.
ResolvedProgram resolveLibreOffice(const std::string& program) {
  if (program == "libreoffice") return {"/usr/lib/libreoffice/program/soffice", false};
  return {};
}
ResolvedProgram resolveInPath(const std::string& program) { return {"/usr/bin/" + program, true}; }

// Debian's applications as their desktop files describe them.
std::vector<InstalledEntry> debianApplications() {
  return {
      entry("firefox-esr", "/usr/lib/firefox-esr/firefox-esr %u", "firefox-esr"),
      entry("thunderbird", "/usr/bin/thunderbird %u", "thunderbird-default"),
      entry("chromium", "/usr/bin/chromium %U", "chromium"),
      entry("libreoffice-writer", "libreoffice --writer %U", "libreoffice-writer"),
      entry("libreoffice-startcenter", "libreoffice %U", "libreoffice-startcenter"),
      entry("org.gnome.TextEditor", "gnome-text-editor %U"),
      entry("org.example.Notes", "notes --new-window %U"),
      entry("org.kde.kwrite", "kwrite %U", "kwrite"),
      entry("org.xfce.mousepad", "mousepad %U"),
      entry("org.xfce.mousepad-settings", "mousepad --preferences"),
      entry("python3.11", "python3.11", "", true),
      entry("org.example.Twin", "twin"),
      entry("org.example.TwinToo", "/opt/twin %F"),
  };
}

TEST(GnomeApplicationId, TheInstalledDesktopFileOfAProcess) {
  struct Case {
    const char* name;
    ProcessFacts facts;
    std::optional<std::string> expected;
  };
  const std::string gnomeScope =
      "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
      "app-gnome-firefox\\x2desr-4242.scope\n";
  const std::vector<Case> cases = {
      {"a GApplication's bus name",
       {7, {"org.gnome.TextEditor.SearchProvider", "org.gnome.TextEditor"}, "", {}, ""},
       "org.gnome.TextEditor"},
      {"KDE's name carries the process id",
       {5118, {"org.kde.kwrite-5118"}, "", {"/usr/bin/kwrite", {"kwrite"}}, ""},
       "org.kde.kwrite"},
      {"another process's id stays", {77, {"org.kde.kwrite-5118"}, "", {}, ""}, std::nullopt},
      {"Firefox's remoting name is no desktop file's: its executable is",
       {9,
        {"org.mozilla.firefox.L2hvbWUvdXNlci8ubW96aWxsYQ__"},
        "",
        {"/usr/lib/firefox-esr/firefox-esr", {"firefox-esr", "--profile", "/tmp/p"}},
        "Firefox-esr"},
       "firefox-esr"},
      {"the launcher's unit",
       {4242, {"org.mozilla.firefox.eA__"}, gnomeScope, {"/opt/elsewhere/ff", {"ff"}}, ""},
       "firefox-esr"},
      {"the process's own bus name before its unit",
       {3, {"org.kde.kwrite"}, gnomeScope, {}, ""},
       "org.kde.kwrite"},
      {"a unit of no installed application",
       {3, {}, "0::/user.slice/app-gnome-org.example.Gone-3.scope\n", {"/usr/bin/kwrite", {}}, ""},
       "org.kde.kwrite"},
      {"a script's program by its base name",
       {11, {}, "", {"/usr/lib/thunderbird/thunderbird", {"/usr/lib/thunderbird/thunderbird"}}, ""},
       "thunderbird"},
      {"Chromium through its wrapper script",
       {12, {}, "", {"/usr/lib/chromium/chromium", {"/usr/lib/chromium/chromium"}}, ""},
       "chromium"},
      {"GTK 4's editor started standalone",
       {13, {}, "", {"/usr/bin/gnome-text-editor", {"gnome-text-editor", "--standalone"}}, ""},
       "org.gnome.TextEditor"},
      {"an entry's further arguments it lacks count against it",
       {14, {}, "", {"/usr/bin/mousepad", {"mousepad", "/tmp/notes.txt"}}, ""},
       "org.xfce.mousepad"},
      {"an entry whose further arguments the process lacks still names it",
       {20, {}, "", {"/usr/bin/notes", {"notes", "--standalone"}}, ""},
       "org.example.Notes"},
      {"the entry with more of the process's arguments wins",
       {15, {}, "", {"/usr/lib/libreoffice/program/libreoffice", {"libreoffice", "--writer"}}, ""},
       "libreoffice-writer"},
      {"two entries that name the program equally: none by Exec",
       {16, {}, "", {"/opt/twin", {"twin"}}, ""},
       std::nullopt},
      {"an interpreter is no terminal entry's program",
       {17, {}, "", {"/usr/bin/python3.11", {"python3", "window.py"}}, ""},
       std::nullopt},
      {"Writer's launcher is a script beside its binary",
       {21,
        {},
        "",
        {"/usr/lib/libreoffice/program/soffice.bin",
         {"/usr/lib/libreoffice/program/soffice.bin", "--writer", "--norestore"}},
        "soffice",
        resolveLibreOffice},
       "libreoffice-writer"},
      {"a launcher in one of PATH's directories is not beside every program there",
       {22, {}, "", {"/usr/bin/soffice.bin", {"soffice.bin"}}, "", resolveInPath},
       std::nullopt},
      {"the toolkit's class, in any case",
       {18,
        {},
        "",
        {"/usr/lib/libreoffice/program/soffice.bin", {"soffice.bin"}},
        "LibreOffice-Writer"},
       "libreoffice-writer"},
      {"nothing to go by", {19, {}, "", {"/usr/bin/true", {"true"}}, "true"}, std::nullopt},
  };
  for (const Case& c : cases) {
    TableApplications installed(debianApplications());
    EXPECT_EQ(desktopIdOf(c.facts, installed), c.expected) << c.name;
  }
  // The installed files are listed only when the names and the unit do not
  // tell.
  TableApplications installed(debianApplications());
  EXPECT_EQ(desktopIdOf(cases[0].facts, installed), "org.gnome.TextEditor");
  EXPECT_EQ(installed.listed, 0);
}

TEST(GnomeApplicationId, UnitNamesOfLaunchedApplications) {
  struct Case {
    const char* unit;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"app-gnome-firefox\\x2desr-4242.scope", "firefox-esr"},
      {"app-org.kde.kwrite-2b3c4d.scope", "org.kde.kwrite"},
      {"app-gnome-org.gnome.TextEditor@12.service", "org.gnome.TextEditor"},
      {"app-org.gnome.TextEditor.service", "org.gnome.TextEditor"},
      {"app-flatpak-org.example.App-99.scope", "org.example.App"},
      {"app-gnome-libreoffice\\x2dwriter-7.scope", "libreoffice-writer"},
      // Not an application's unit, or fields that do not parse.
      {"app.slice", std::nullopt},
      {"session-2.scope", std::nullopt},
      {"vte-spawn-0f3c.scope", std::nullopt},
      {"app-gnome-firefox-esr-4242.scope", std::nullopt},
      {"app-firefox.scope", std::nullopt},
      {"app-gnome-bad\\x2-1.scope", std::nullopt},
      {"app-gnome-a\\x2fb-1.scope", std::nullopt},
      {"app--1.scope", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(desktopIdOfUnit(c.unit), c.expected) << c.unit;

  // The innermost application unit of any hierarchy's path.
  EXPECT_EQ(desktopIdOfCgroup("12:pids:/user.slice\n"
                              "1:name=systemd:/user.slice/app.slice/"
                              "app-gnome-org.kde.kwrite-5.scope/tab-1\n"),
            "org.kde.kwrite");
  EXPECT_EQ(desktopIdOfCgroup("0::/user.slice/user-1000.slice/session-2.scope\n"), std::nullopt);
  EXPECT_EQ(desktopIdOfCgroup(""), std::nullopt);
}

TEST(GnomeApplicationId, ExecWordsAndSuffixes) {
  EXPECT_EQ(execWords(R"(  "/opt/My App/run" --flag  "a \"q\" \$x \\ b" %U)"),
            (std::vector<std::string>{"/opt/My App/run", "--flag", R"(a "q" $x \ b)", "%U"}));
  EXPECT_EQ(execWords(R"(run "open)"), std::nullopt);
  EXPECT_EQ(execWords(""), std::vector<std::string>{});

  EXPECT_EQ(execMatch({"env GDK_BACKEND=x11 /usr/bin/kwrite %U", "", "", false},
                      {"/usr/bin/kwrite", {"kwrite"}}),
            0);
  EXPECT_EQ(execMatch({"wrapper --x --y", "/usr/bin/kwrite", "", false},
                      {"/usr/bin/kwrite", {"kwrite", "--x"}}),
            0);
  EXPECT_EQ(execMatch({"kwrite --x", "", "", false}, {"/usr/bin/kwrite", {"kwrite", "--x"}}), 1);
  EXPECT_EQ(execMatch({"kwrite", "", "", false}, {"", {"kwrite"}}), std::nullopt);

  EXPECT_EQ(withoutProcessSuffix("org.kde.kwrite-5118", 5118), "org.kde.kwrite");
  EXPECT_EQ(withoutProcessSuffix("org.kde.kwrite-5118", 511), "org.kde.kwrite-5118");
  EXPECT_EQ(withoutProcessSuffix("-5118", 5118), "-5118");
}

TEST(GnomeApplicationId, ValidApplicationIds) {
  const std::string longest = "org." + std::string(251, 'a');
  struct Case {
    std::string id;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"org.example.TextEditor", true},
      {"org.example.Text-Editor_2", true},
      {"_org.example", true},
      {"a.b", true},
      {longest, true},
      {longest + "a", false},
      {"nodots", false},
      {"", false},
      {".org.example", false},
      {"org.example.", false},
      {"org..example", false},
      {"1org.example", false},
      {"org.2example", false},
      {"org.exa mple", false},
      {"org.exa/mple", false},
      {"org.caf\xc3\xa9", false},
      {":1.42", false},
  };
  for (const Case& c : cases) EXPECT_EQ(applicationIdIsValid(c.id), c.valid) << c.id;
}

// A session bus of its own (dbus-daemon with a session's limits) and
// clients on it, each a process of its own that owns the names it is given
// until the bus ends.
class GnomeApplicationIdOnABus : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("focuscope-app-id-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    const std::filesystem::path config = dir_ / "bus.conf";
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << dir_.string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                             "<allow own=\"*\"/></policy>"
                             "<limit name=\"max_names_per_connection\">50000</limit>"
                             "<limit name=\"max_replies_per_connection\">50000</limit>"
                             "</busconfig>\n";
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 3);
    // Its complaints of a descriptor limit it may not raise stay out.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string configArgument = "--config-file=" + config.string();
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(configArgument.c_str()),
                    const_cast<char*>("--nofork"), const_cast<char*>("--print-address=3"), nullptr};
    const int spawned = posix_spawnp(&daemon_, "dbus-daemon", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
      close(out[0]);
      GTEST_SKIP() << "no dbus-daemon";
    }
    char line[512];
    ssize_t got = read(out[0], line, sizeof line - 1);
    close(out[0]);
    ASSERT_GT(got, 1);
    address_.assign(line, static_cast<std::size_t>(got));
    address_.erase(address_.find('\n'));
  }

  void TearDown() override {
    for (pid_t client : clients_) kill(client, SIGKILL);
    if (daemon_ > 0) kill(daemon_, SIGKILL);
    for (pid_t client : clients_) waitpid(client, nullptr, 0);
    if (daemon_ > 0) waitpid(daemon_, nullptr, 0);
    std::filesystem::remove_all(dir_);
  }

  // A client process that owns `names`, started once it owns them all.
  pid_t startClient(const std::vector<std::string>& names) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      DBusConnection* bus = dbus_connection_open_private(address_.c_str(), nullptr);
      if (!bus || !dbus_bus_register(bus, nullptr)) _exit(1);
      // Asked all at once, then each answer taken.
      std::vector<DBusPendingCall*> asked;
      for (const std::string& name : names) {
        DBusMessage* call = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                         DBUS_INTERFACE_DBUS, "RequestName");
        const char* chars = name.c_str();
        dbus_uint32_t flags = DBUS_NAME_FLAG_DO_NOT_QUEUE;
        dbus_message_append_args(call, DBUS_TYPE_STRING, &chars, DBUS_TYPE_UINT32, &flags,
                                 DBUS_TYPE_INVALID);
        DBusPendingCall* pending = nullptr;
        if (!dbus_connection_send_with_reply(bus, call, &pending, 60000) || !pending) _exit(1);
        dbus_message_unref(call);
        asked.push_back(pending);
      }
      for (DBusPendingCall* pending : asked) {
        dbus_pending_call_block(pending);
        DBusMessage* reply = dbus_pending_call_steal_reply(pending);
        dbus_uint32_t result = 0;
        if (!reply ||
            !dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &result, DBUS_TYPE_INVALID) ||
            result != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
          _exit(1);
        }
        dbus_message_unref(reply);
        dbus_pending_call_unref(pending);
      }
      const char byte = 'r';
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      // Until the bus ends.
      while (dbus_connection_read_write(bus, -1)) {
        while (dbus_connection_dispatch(bus) == DBUS_DISPATCH_DATA_REMAINS) {
        }
      }
      _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    const bool started = pid > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (pid > 0) clients_.push_back(pid);
    return started ? pid : -1;
  }

  common::dbus::Connection connect() const {
    common::dbus::Connection bus(dbus_connection_open_private(address_.c_str(), nullptr));
    if (bus && !dbus_bus_register(bus.get(), nullptr)) return nullptr;
    return bus;
  }

  std::filesystem::path dir_;
  std::string address_;
  pid_t daemon_ = 0;
  std::vector<pid_t> clients_;
};

// A client that owns thousands of names, started first, hides no other
// application's id: each front process is still named by its own.
TEST_F(GnomeApplicationIdOnABus, ManyNamesOfOneClientHideNoOtherApplication) {
  std::vector<std::string> many;
  for (int i = 0; i < 5000; ++i) many.push_back("org.example.Flood.Name" + std::to_string(i));
  const pid_t flood = startClient(many);
  ASSERT_GT(flood, 0);
  std::vector<std::vector<std::string>> cases = {
      {"org.example.Editor"},
      {"org.example.Viewer.SearchProvider", "org.example.Viewer"},
      {"org.example.Mail"},
      {"org.example.Notes"},
      {"org.example.Maps"},
      {"org.example.Clock"},
      {},
  };
  std::vector<pid_t> pids;
  for (const auto& names : cases) {
    pids.push_back(startClient(names));
    ASSERT_GT(pids.back(), 0);
  }
  common::dbus::Connection bus = connect();
  ASSERT_TRUE(bus);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::string> names = namesOfProcess(bus.get(), pids[i]);
    std::vector<std::string> expected = cases[i];
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << (expected.empty() ? "no name" : expected.front());
  }
  // The flood's names are its own (as many as were asked within the
  // bound); a process with no connection has none.
  std::vector<std::string> flooded = namesOfProcess(bus.get(), flood);
  EXPECT_FALSE(flooded.empty());
  for (const std::string& name : flooded) EXPECT_EQ(name.rfind("org.example.Flood.", 0), 0u);
  EXPECT_TRUE(namesOfProcess(bus.get(), getpid()).empty());
}

}  // namespace
}  // namespace ax::gnome
