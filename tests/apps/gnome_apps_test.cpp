// Real applications on GNOME's compositor (headless mutter with Xwayland,
// tests/desktop/session.sh gnome), where no window names its application:
// each one's id must be its installed desktop file's, so that the browser
// and mail readers run. Each program is started once, read while it is the
// front application, and ended, by its process group, before the next.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "apps_desktop.h"
#include "support/process.h"
#include "support/session_script.h"

namespace appstest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::string text(const json& j, const char* key) {
  return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : "";
}

class GnomeAppsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* program :
         {"/usr/bin/mutter", "/usr/bin/firefox-esr", "/usr/bin/chromium", "/usr/bin/kwrite",
          "/usr/bin/thunderbird", "/usr/bin/gnome-text-editor", "/usr/bin/soffice",
          "/usr/bin/xprop"}) {
      if (access(program, X_OK) != 0) {
        skip_ = std::string(program) + " is not installed (scripts/install-deps.sh installs it)";
        return;
      }
    }
    testsupport::startScriptSession(session_, DESKTOP_DIR, "/tmp/focuscope-gnome-apps-XXXXXX",
                                    {"gnome"});
    if (session_.unavailable) {
      skip_ = "no GNOME test desktop here: " + *session_.unavailable;
      return;
    }
    // Xwayland's clients find their authority where mutter wrote it
    // (focuscope is no client of it: it reads GNOME's session as it is).
    for (const fs::directory_entry& entry :
         fs::directory_iterator(session_.env["XDG_RUNTIME_DIR"])) {
      if (entry.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0) {
        xauthority_ = entry.path().string();
      }
    }
    // The accessibility bus started before Xwayland, so its root window does
    // not name it, as a GNOME session's does: Qt looks for it there.
    sh("xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS \"$(dbus-send --session "
       "--print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress | "
       "tr -d ' ')\"");
    // An assistive technology listening for events, as on a desktop with a
    // screen reader: Chromium tells its windows' states fully only then.
    listener_ = spawn({"/usr/bin/python3", std::string(DESKTOP_DIR) + "/listener.py",
                       (session_.dir / "listener.ready").string()},
                      {}, "listener.log");
    for (int i = 0; i < 500 && !fs::exists(session_.dir / "listener.ready"); ++i) {
      std::this_thread::sleep_for(milliseconds(20));
    }
    server_ = spawn({"/usr/bin/python3", std::string(DESKTOP_DIR) + "/serve.py",
                     std::string(DESKTOP_DIR) + "/pages", session_.dir.string()},
                    {}, "serve.log");
    for (int i = 0; i < 500 && !fs::exists(session_.dir / "port"); ++i) {
      std::this_thread::sleep_for(milliseconds(20));
    }
  }
  static void TearDownTestSuite() {
    end(server_);
    end(listener_);
    testsupport::stopScriptSession(session_, DESKTOP_DIR);
  }
  void SetUp() override {
    if (skip_) GTEST_SKIP() << *skip_;
    ASSERT_TRUE(fs::exists(session_.dir / "port")) << "the page server did not start";
  }

  static testsupport::RunResult sh(const std::string& line) {
    testsupport::RunOptions options;
    options.args = {"-c", line};
    options.env = session_.env;
    options.env["XAUTHORITY"] = xauthority_;
    return testsupport::run("/bin/sh", options);
  }

  // Starts a program in a process group of its own with the session's
  // variables and `extra`; its output goes to DIR/<log>.
  static pid_t spawn(std::vector<std::string> args, const std::map<std::string, std::string>& extra,
                     const std::string& log) {
    std::map<std::string, std::string> vars = session_.env;
    vars["XAUTHORITY"] = xauthority_;
    for (const auto& [name, value] : extra) vars[name] = value;
    return testsupport::startLogged(std::move(args), vars, session_.dir / log, true);
  }

  // Ends the process group we started.
  static void end(pid_t& pid) {
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    const auto limit = std::chrono::steady_clock::now() + seconds(5);
    while (std::chrono::steady_clock::now() < limit && waitpid(pid, nullptr, WNOHANG) == 0) {
      std::this_thread::sleep_for(milliseconds(20));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = 0;
  }

  static std::string url(const std::string& page) {
    return "http://127.0.0.1:" + testsupport::readWholeFile(session_.dir / "port") + "/" + page;
  }

  // Starts the program, and captures until `ready` holds (its text read)
  // or a minute has passed; the last capture either way. The seat has no
  // keyboard focus until a key is sent: a Shift before each look at the
  // front window gives the new window the focus.
  json captureOf(std::vector<std::string> args, const std::map<std::string, std::string>& env,
                 const std::string& log, const std::function<bool(const json&)>& ready) {
    app_ = spawn(std::move(args), env, log);
    const auto limit = std::chrono::steady_clock::now() + seconds(60);
    json last;
    bool front = false;
    for (;;) {
      testsupport::RunOptions options;
      options.env = session_.env;
      // Until its window is in front, only the front application is asked
      // for.
      if (!front) {
        sh("/usr/bin/python3 " DESKTOP_DIR "/gnome_remote.py key Shift_L >/dev/null 2>&1");
        options.args = {"--focused-only"};
      }
      testsupport::RunResult r = testsupport::run(FOCUSCOPE_BIN, options);
      last = json::parse(r.out, nullptr, false);
      if (!front) {
        front = !last.is_discarded() && last.contains("windowTitle");
      } else if (!last.is_discarded() && ready(last)) {
        break;
      }
      if (std::chrono::steady_clock::now() >= limit) break;
      std::this_thread::sleep_for(milliseconds(500));
    }
    return last;
  }
  void TearDown() override { end(app_); }

  static inline testsupport::ScriptSession session_;
  static inline std::optional<std::string> skip_;
  static inline std::string xauthority_;
  static inline pid_t server_ = 0;
  static inline pid_t listener_ = 0;
  pid_t app_ = 0;
};

// GTK 4's editor, started on its own, owns no bus name.
TEST_F(GnomeAppsTest, TextEditorStandalone) {
  json r = captureOf({"/usr/bin/gnome-text-editor", "--standalone"}, {}, "text-editor.log",
                     [](const json& j) { return j.contains("focusedRole"); });
  EXPECT_EQ(text(r, "bundleId"), "org.gnome.TextEditor") << r.dump();
  EXPECT_EQ(text(r, "focusedRole"), "AXTextArea");
}

// KWrite's bus name carries its process id.
TEST_F(GnomeAppsTest, KWrite) {
  std::ofstream(session_.dir / "memo.txt") << "First line of the memo\nSecond line\n";
  json r = captureOf({"/usr/bin/kwrite", (session_.dir / "memo.txt").string()},
                     {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}, {"QT_QPA_PLATFORM", "xcb"}},
                     "kwrite.log", [](const json& j) { return j.contains("focusedRole"); });
  EXPECT_EQ(text(r, "bundleId"), "org.kde.kwrite") << r.dump();
}

// Firefox's only bus name is its remoting name, no desktop file's id: the
// browser's reader gives the page's address.
TEST_F(GnomeAppsTest, FirefoxPageAddress) {
  writeFirefoxProfile(session_.dir / "firefox");
  const std::string page = url("compose.html");
  json r = captureOf({"/usr/bin/firefox-esr", "--no-remote", "--profile",
                      (session_.dir / "firefox").string(), page},
                     {{"GNOME_ACCESSIBILITY", "1"}, {"MOZ_ENABLE_WAYLAND", "1"}}, "firefox.log",
                     [](const json& j) { return j.contains("axText") && j.contains("url"); });
  EXPECT_EQ(text(r, "bundleId"), "firefox-esr") << r.dump();
  EXPECT_EQ(text(r, "url"), page);
}

TEST_F(GnomeAppsTest, ChromiumPageAddress) {
  const std::string page = url("compose.html");
  std::vector<std::string> args = {"/usr/bin/chromium",
                                   "--force-renderer-accessibility",
                                   "--user-data-dir=" + (session_.dir / "chromium").string(),
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--disable-gpu",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--password-store=basic"};
  // Its sandbox needs user namespaces, which a container may not offer.
  args.push_back("--no-sandbox");
  args.push_back(page);
  json r = captureOf(args, {{"ACCESSIBILITY_ENABLED", "1"}}, "chromium.log",
                     [](const json& j) { return j.contains("axText") && j.contains("url"); });
  EXPECT_EQ(text(r, "bundleId"), "chromium")
      << r.dump() << testsupport::readWholeFile(session_.dir / "chromium.log");
  EXPECT_EQ(text(r, "url"), page);
}

// Thunderbird's compose window is mail: its recipients and subject.
TEST_F(GnomeAppsTest, ThunderbirdComposeWindow) {
  writeThunderbirdProfile(session_.dir / "thunderbird");
  json r = captureOf({"/usr/bin/thunderbird", "--no-remote", "--profile",
                      (session_.dir / "thunderbird").string(), "-compose",
                      "to='alice@example.com,bob@example.com',subject='Budget for the spring trip',"
                      "body='Hello both'"},
                     {{"GNOME_ACCESSIBILITY", "1"}, {"MOZ_ENABLE_WAYLAND", "1"}}, "thunderbird.log",
                     [](const json& j) { return j.contains("subject"); });
  EXPECT_EQ(text(r, "bundleId"), "thunderbird") << r.dump();
  EXPECT_EQ(text(r, "recipient"), "alice, bob");
  EXPECT_EQ(text(r, "subject"), "Budget for the spring trip");
}

// Writer's process is soffice.bin, which its desktop file's Exec names
// through the launcher script beside it.
TEST_F(GnomeAppsTest, LibreOfficeWriter) {
  writeWriterDocument(session_.dir / "report.fodt");
  json r = captureOf({"/usr/bin/soffice", "--writer", "--norestore", "--nologo",
                      "-env:UserInstallation=file://" + (session_.dir / "libreoffice").string(),
                      (session_.dir / "report.fodt").string()},
                     {{"SAL_USE_VCLPLUGIN", "gtk3"}}, "writer.log", [](const json& j) {
                       return text(j, "windowTitle").find("report.fodt") != std::string::npos &&
                              j.contains("focusedRole");
                     });
  EXPECT_EQ(text(r, "bundleId"), "libreoffice-writer") << r.dump();
  EXPECT_EQ(text(r, "windowTitle"), "report.fodt - LibreOffice Writer");
}

}  // namespace
}  // namespace appstest
