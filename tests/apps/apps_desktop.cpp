#include "apps_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/process.h"
#include "support/session_script.h"
#include "x11/windows.h"

namespace appstest {

namespace fs = std::filesystem;

// A Firefox profile that opens only the address it is given and asks nothing
// of the network.
void writeFirefoxProfile(const fs::path& profile) {
  fs::create_directories(profile);
  std::ofstream prefs(profile / "user.js");
  for (const char* line : {
           R"(user_pref("browser.shell.checkDefaultBrowser", false);)",
           R"(user_pref("browser.startup.homepage_override.mstone", "ignore");)",
           R"(user_pref("startup.homepage_welcome_url", "");)",
           R"(user_pref("startup.homepage_welcome_url.additional", "");)",
           R"(user_pref("browser.aboutwelcome.enabled", false);)",
           R"(user_pref("datareporting.policy.dataSubmissionEnabled", false);)",
           R"(user_pref("datareporting.policy.firstRunURL", "");)",
           R"(user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);)",
           R"(user_pref("app.update.enabled", false);)",
           R"(user_pref("app.normandy.enabled", false);)",
           R"(user_pref("browser.safebrowsing.malware.enabled", false);)",
           R"(user_pref("browser.safebrowsing.phishing.enabled", false);)",
           R"(user_pref("browser.safebrowsing.downloads.enabled", false);)",
           R"(user_pref("network.captive-portal-service.enabled", false);)",
           R"(user_pref("network.connectivity-service.enabled", false);)",
           R"(user_pref("extensions.update.enabled", false);)",
           R"(user_pref("browser.sessionstore.resume_from_crash", false);)",
           R"(user_pref("browser.tabs.warnOnClose", false);)",
           R"(user_pref("signon.rememberSignons", false);)",
       }) {
    prefs << line << "\n";
  }
}

// A Thunderbird profile that asks nothing at start and goes online never: one
// account on 127.0.0.1's discard port that never fetches mail, and Local
// Folders, so that the compose window opens without the account setup. Its
// mail is written in HTML, Thunderbird's default.
void writeThunderbirdProfile(const fs::path& profile) {
  fs::create_directories(profile);
  std::ofstream prefs(profile / "user.js");
  for (const char* line : {
           R"(user_pref("mail.shell.checkDefaultClient", false);)",
           R"(user_pref("mail.provider.suppress_dialog_on_startup", true);)",
           R"(user_pref("mailnews.start_page.enabled", false);)",
           R"(user_pref("mail.rights.version", 1);)",
           R"(user_pref("mail.spotlight.firstRunDone", true);)",
           R"(user_pref("mail.winsearch.firstRunDone", true);)",
           R"(user_pref("app.donation.eoy.version.viewed", 999);)",
           R"(user_pref("datareporting.policy.dataSubmissionEnabled", false);)",
           R"(user_pref("datareporting.policy.firstRunURL", "");)",
           R"(user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);)",
           R"(user_pref("app.update.enabled", false);)",
           R"(user_pref("extensions.update.enabled", false);)",
           R"(user_pref("browser.sessionstore.resume_from_crash", false);)",
           R"(user_pref("network.captive-portal-service.enabled", false);)",
           R"(user_pref("network.connectivity-service.enabled", false);)",
           R"(user_pref("mail.accountmanager.accounts", "account1,account2");)",
           R"(user_pref("mail.accountmanager.defaultaccount", "account1");)",
           R"(user_pref("mail.accountmanager.localfoldersserver", "server2");)",
           R"(user_pref("mail.account.account1.identities", "id1");)",
           R"(user_pref("mail.account.account1.server", "server1");)",
           R"(user_pref("mail.account.account2.server", "server2");)",
           R"(user_pref("mail.identity.id1.useremail", "writer@example.com");)",
           R"(user_pref("mail.identity.id1.fullName", "Test Writer");)",
           R"(user_pref("mail.identity.id1.valid", true);)",
           R"(user_pref("mail.identity.id1.smtpServer", "smtp1");)",
           R"(user_pref("mail.identity.id1.compose_html", true);)",
           R"(user_pref("mail.smtpservers", "smtp1");)",
           R"(user_pref("mail.smtp.defaultserver", "smtp1");)",
           R"(user_pref("mail.smtpserver.smtp1.hostname", "127.0.0.1");)",
           R"(user_pref("mail.smtpserver.smtp1.port", 9);)",
           R"(user_pref("mail.server.server1.type", "pop3");)",
           R"(user_pref("mail.server.server1.hostname", "127.0.0.1");)",
           R"(user_pref("mail.server.server1.port", 9);)",
           R"(user_pref("mail.server.server1.userName", "writer");)",
           R"(user_pref("mail.server.server1.name", "writer@example.com");)",
           R"(user_pref("mail.server.server1.login_at_startup", false);)",
           R"(user_pref("mail.server.server1.check_new_mail", false);)",
           R"(user_pref("mail.server.server1.directory-rel", "[ProfD]Mail/127.0.0.1");)",
           R"(user_pref("mail.server.server2.type", "none");)",
           R"(user_pref("mail.server.server2.hostname", "Local Folders");)",
           R"(user_pref("mail.server.server2.userName", "nobody");)",
           R"(user_pref("mail.server.server2.name", "Local Folders");)",
           R"(user_pref("mail.server.server2.directory-rel", "[ProfD]Mail/Local Folders");)",
       }) {
    prefs << line << "\n";
  }
}

// A Writer document of three paragraphs in the flat OpenDocument format
// (plain text would open the import dialog).
void writeWriterDocument(const fs::path& file) {
  std::ofstream(file) << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3"
  office:mimetype="application/vnd.oasis.opendocument.text">
 <office:body>
  <office:text>
   <text:p>Quarterly report draft for the team</text:p>
   <text:p>The meeting moved to Thursday afternoon.</text:p>
   <text:p>Bring the figures from the spring survey.</text:p>
  </office:text>
 </office:body>
</office:document>
)";
}

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct State {
  testsupport::ScriptSession session;
  std::optional<std::string> skip;
  pid_t server = 0;
  std::map<App, pid_t> apps;
  int pageCommands = 0;
  int gtk4Commands = 0;
  std::set<App> warm;
  std::optional<std::string> writerSkip;
  Display* display = nullptr;
  // The window lookups' connection to the same display.
  std::unique_ptr<ax::x11::XServer> x;
};

State& state() {
  static State s;
  return s;
}

bool installed(const char* program) { return access(program, X_OK) == 0; }

// The harness looks at windows that may go away while it reads them (an
// application restarting): a failed request then reads as nothing, instead
// of Xlib's default handler ending the test process.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Whether GTK 4's introspection data is installed (gir1.2-gtk-4.0), in any
// architecture's folder.
bool gtk4Installed() {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/usr/lib", error)) {
    if (fs::exists(entry.path() / "girepository-1.0" / "Gtk-4.0.typelib", error)) return true;
  }
  return false;
}

// Starts a program in the desktop with extra variables; its output goes to
// DIR/<log>.
pid_t spawn(std::vector<std::string> args, const std::map<std::string, std::string>& extra,
            const std::string& log) {
  std::map<std::string, std::string> vars = state().session.env;
  vars.insert(extra.begin(), extra.end());
  return testsupport::startLogged(std::move(args), vars, state().session.dir / log);
}

// Every descendant of `parent`, found through /proc.
std::vector<pid_t> descendants(pid_t parent) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = testsupport::readWholeFile(entry.path() / "stat");
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char status = 0;
    pid_t ppid = 0;
    rest >> status >> ppid;
    children[ppid].push_back(static_cast<pid_t>(std::stoi(name)));
  }
  std::vector<pid_t> out;
  std::vector<pid_t> todo = {parent};
  while (!todo.empty()) {
    pid_t p = todo.back();
    todo.pop_back();
    for (pid_t c : children[p]) {
      out.push_back(c);
      todo.push_back(c);
    }
  }
  return out;
}

// Ends a process we started and whatever it started, by their ids.
void end(pid_t& pid) {
  if (pid <= 0) return;
  std::vector<pid_t> all = descendants(pid);
  kill(pid, SIGTERM);
  for (pid_t p : all) kill(p, SIGTERM);
  auto limit = std::chrono::steady_clock::now() + seconds(5);
  while (std::chrono::steady_clock::now() < limit && waitpid(pid, nullptr, WNOHANG) == 0) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  kill(pid, SIGKILL);
  for (pid_t p : all) kill(p, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = 0;
}

bool waitUntil(const std::function<bool()>& done, milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(milliseconds(50));
  }
  return done();
}

// The application's window; Thunderbird's is its compose window, not its
// main window, and Writer's belongs to the process its launcher started.
Window windowOf(App app, pid_t pid) {
  std::vector<pid_t> owners = {pid};
  if (app == App::writer) {
    std::vector<pid_t> below = descendants(pid);
    owners.insert(owners.end(), below.begin(), below.end());
  }
  for (Window w : ax::x11::clientWindows(state().x.get())) {
    std::optional<std::int32_t> owner = ax::x11::windowPid(state().x.get(), w);
    if (!owner || std::find(owners.begin(), owners.end(), *owner) == owners.end()) continue;
    if (app == App::thunderbird &&
        ax::x11::windowTitle(state().x.get(), w).value_or("").rfind("Write: ", 0) != 0) {
      continue;
    }
    return w;
  }
  return 0;
}

// Starts the applications that restart() can start again.
pid_t startApp(App app) {
  State& s = state();
  if (app == App::thunderbird) {
    std::map<std::string, std::string> env = {{"GNOME_ACCESSIBILITY", "1"},
                                              {"MOZ_ENABLE_WAYLAND", "0"}};
    return spawn({"/usr/bin/thunderbird", "--no-remote", "--profile",
                  (s.session.dir / "thunderbird").string(), "-compose",
                  "to='alice@example.com,bob@example.com',subject='Budget for the spring "
                  "trip',body='<p>Hello both</p><p>The budget for the trip is attached</p><p>See "
                  "you in spring</p>'"},
                 env, "thunderbird.log");
  }
  if (app == App::writer) {
    // GTK 3 is Writer's only way onto the accessibility bus here; its
    // profile is fresh on every start, so no document is restored and no
    // first-start dialog comes.
    std::error_code ignored;
    fs::remove_all(s.session.dir / "libreoffice", ignored);
    return spawn({"/usr/bin/soffice", "--writer", "--norestore", "--nologo",
                  "-env:UserInstallation=file://" + (s.session.dir / "libreoffice").string(),
                  (s.session.dir / "report.fodt").string()},
                 {{"SAL_USE_VCLPLUGIN", "gtk3"}}, "writer.log");
  }
  throw std::logic_error(std::string("no restart for ") + appName(app));
}

void startApplications() {
  State& s = state();
  // The session gives every application a HOME of its own (session.sh).
  const std::map<std::string, std::string> common;
  // The page server.
  s.server = spawn({"/usr/bin/python3", std::string(DESKTOP_DIR) + "/serve.py",
                    std::string(DESKTOP_DIR) + "/pages", s.session.dir.string()},
                   {}, "serve.log");
  if (!waitUntil([&] { return fs::exists(s.session.dir / "port"); }, seconds(10))) {
    throw std::runtime_error("the page server did not start");
  }
  {
    std::ofstream(s.session.dir / "memo.txt")
        << "First line of the memo\nSecond line with more words\n"
           "Third line of the memo\n";
    std::ofstream(s.session.dir / "qt-memo.txt") << "Qt memo first line\nQt memo second line\n"
                                                    "Qt memo third line\n";
    std::ofstream longMemo(s.session.dir / "long-memo.txt");
    for (int line = 1; line <= 200; ++line)
      longMemo << "Long memo line " << line << " of the file\n";
  }
  // Writer first, until its window is in front: a Writer that comes up
  // while the first rows run takes the focus from their application and
  // slows the page loads they wait for.
  if (!s.writerSkip) {
    writeWriterDocument(s.session.dir / "report.fodt");
    pid_t writer = s.apps[App::writer] = startApp(App::writer);
    Window window = 0;
    if (!waitUntil(
            [&] {
              window = windowOf(App::writer, writer);
              return window != 0 && ax::x11::activeWindow(s.x.get()) == window;
            },
            seconds(60))) {
      throw std::runtime_error("LibreOffice Writer did not come to the front at its start");
    }
  }
  writeFirefoxProfile(s.session.dir / "firefox");
  auto firefoxEnv = common;
  firefoxEnv["GNOME_ACCESSIBILITY"] = "1";
  firefoxEnv["MOZ_ENABLE_WAYLAND"] = "0";
  s.apps[App::firefox] =
      spawn({"/usr/bin/firefox-esr", "--no-remote", "--profile",
             (s.session.dir / "firefox").string(), AppsDesktop::url("compose.html")},
            firefoxEnv, "firefox.log");
  auto qtEnv = common;
  qtEnv["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
  qtEnv["QT_QPA_PLATFORM"] = "xcb";
  s.apps[App::featherpad] = spawn({"/usr/bin/featherpad", (s.session.dir / "qt-memo.txt").string()},
                                  qtEnv, "featherpad.log");
  s.apps[App::mousepad] =
      spawn({"/usr/bin/mousepad", (s.session.dir / "memo.txt").string()}, common, "mousepad.log");
  // Chromium offers accessibility only when told at start; it asks nothing
  // of the network here. As root it runs only without its sandbox.
  auto chromiumEnv = common;
  chromiumEnv["ACCESSIBILITY_ENABLED"] = "1";
  std::vector<std::string> chromium = {"/usr/bin/chromium",
                                       "--force-renderer-accessibility",
                                       "--user-data-dir=" + (s.session.dir / "chromium").string(),
                                       "--no-first-run",
                                       "--no-default-browser-check",
                                       "--disable-gpu",
                                       "--disable-background-networking",
                                       "--disable-component-update",
                                       "--disable-sync",
                                       "--disable-quic",
                                       "--password-store=basic"};
  if (geteuid() == 0) chromium.push_back("--no-sandbox");
  chromium.push_back(AppsDesktop::url("compose.html"));
  s.apps[App::chromium] = spawn(chromium, chromiumEnv, "chromium.log");
  s.apps[App::xterm] =
      spawn({"/usr/bin/xterm", "-T", "Plain terminal window"}, common, "xterm.log");
  // KWrite opens its file with the caret on line 120, far below the first
  // screen.
  s.apps[App::kwrite] =
      spawn({"/usr/bin/kwrite", "--line", "120", (s.session.dir / "long-memo.txt").string()}, qtEnv,
            "kwrite.log");
  // A VTE terminal that printed two lines and waits at a shell prompt.
  s.apps[App::vte] = spawn(
      {"/usr/bin/xfce4-terminal", "--disable-server", "--title", "VTE terminal window", "-x",
       "/bin/sh", "-c", "printf 'first terminal line\\nsecond terminal line\\n'; exec /bin/sh"},
      common, "vte.log");
  s.apps[App::gtk4] = spawn({"/usr/bin/python3", std::string(DESKTOP_DIR) + "/gtk4win.py",
                             (s.session.dir / "gtk4-control").string()},
                            common, "gtk4.log");
  writeThunderbirdProfile(s.session.dir / "thunderbird");
  s.apps[App::thunderbird] = startApp(App::thunderbird);
  for (const auto& [app, pid] : s.apps) {
    if (!waitUntil([&, app = app, pid = pid] { return windowOf(app, pid) != 0; }, seconds(60))) {
      throw std::runtime_error(std::string(appName(app)) + " opened no window");
    }
  }
}

}  // namespace

const char* appName(App app) {
  switch (app) {
    case App::firefox: return "Firefox";
    case App::featherpad: return "FeatherPad";
    case App::mousepad: return "Mousepad";
    case App::chromium: return "Chromium";
    case App::xterm: return "xterm";
    case App::gtk4: return "GTK 4 window";
    case App::kwrite: return "KWrite";
    case App::vte: return "xfce4-terminal";
    case App::thunderbird: return "Thunderbird";
    case App::writer: return "LibreOffice Writer";
  }
  return "";
}

void AppsDesktop::start() {
  State& s = state();
  for (const char* program :
       {"/usr/bin/firefox-esr", "/usr/bin/featherpad", "/usr/bin/mousepad", "/usr/bin/chromium",
        "/usr/bin/xterm", "/usr/bin/kwrite", "/usr/bin/xfce4-terminal", "/usr/bin/thunderbird"}) {
    if (!installed(program)) {
      s.skip = std::string(program) + " is not installed (scripts/install-deps.sh installs it)";
      return;
    }
  }
  if (!gtk4Installed()) {
    s.skip = "GTK 4 for Python is not installed (scripts/install-deps.sh installs it)";
    return;
  }
  if (!installed("/usr/bin/soffice")) {
    s.writerSkip = "LibreOffice Writer is not installed (scripts/install-deps.sh installs it)";
  }
  testsupport::startScriptSession(s.session, DESKTOP_DIR, "/tmp/focuscope-apps-XXXXXX", {});
  if (s.session.unavailable) {
    s.skip = "no virtual X server on this machine: " + *s.session.unavailable;
    return;
  }
  s.display = XOpenDisplay(s.session.env["DISPLAY"].c_str());
  if (!s.display) throw std::runtime_error("cannot open the test display");
  s.x = ax::x11::XServer::connect(s.session.env["DISPLAY"]);
  if (!s.x) throw std::runtime_error("cannot open the test display");
  XSetErrorHandler(ignoreXError);
  startApplications();
  // Thunderbird's compose window takes the focus again once its HTML body is
  // ready, seconds after it opened: that moment is waited for here (the body
  // read with its text), so that it comes before any row.
  activate(App::thunderbird);
  captureWhen(
      {}, [](const nlohmann::json& j) { return j.value("focusedText", "").rfind("Hello", 0) == 0; },
      seconds(60));
}

void AppsDesktop::stop() {
  State& s = state();
  for (auto& [app, pid] : s.apps) end(pid);
  end(s.server);
  if (s.display) XCloseDisplay(s.display);
  s.display = nullptr;
  s.x.reset();
  testsupport::stopScriptSession(s.session, DESKTOP_DIR);
}

const std::optional<std::string>& AppsDesktop::skipReason() { return state().skip; }

const std::optional<std::string>& AppsDesktop::writerSkipReason() { return state().writerSkip; }

void AppsDesktop::restart(App app) {
  State& s = state();
  end(s.apps.at(app));
  s.warm.erase(app);
  pid_t pid = s.apps[app] = startApp(app);
  if (!waitUntil([&] { return windowOf(app, pid) != 0; }, seconds(60))) {
    throw std::runtime_error(std::string(appName(app)) + " opened no window after a restart");
  }
}

void AppsDesktop::selectText(const std::string& atspiName, int start, int end) {
  testsupport::RunOptions options;
  options.args = {std::string(DESKTOP_DIR) + "/atspi_select.py", atspiName, std::to_string(start),
                  std::to_string(end)};
  options.env = state().session.env;
  testsupport::RunResult r = testsupport::run("/usr/bin/python3", options);
  if (r.exitStatus != 0) throw std::runtime_error("cannot select in " + atspiName + ": " + r.err);
  // Let the accessibility events of the change go out.
  std::this_thread::sleep_for(milliseconds(300));
}

std::optional<std::string>& AppsDesktop::startFailure() {
  static std::optional<std::string> failure;
  return failure;
}

std::string AppsDesktop::url(const std::string& page) {
  return "http://127.0.0.1:" + testsupport::readWholeFile(state().session.dir / "port") + "/" +
         page;
}

std::string AppsDesktop::shell(const std::string& line) {
  testsupport::RunOptions options;
  options.args = {"-c", line};
  options.env = state().session.env;
  return testsupport::run("/bin/sh", options).out;
}

std::string AppsDesktop::editorFile(App app) {
  return (state().session.dir / (app == App::featherpad ? "qt-memo.txt" : "memo.txt")).string();
}

void AppsDesktop::activate(App app) {
  State& s = state();
  pid_t pid = s.apps.at(app);
  Window window = windowOf(app, pid);
  if (!window) throw std::runtime_error(std::string(appName(app)) + " has no window");
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(s.display, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // a pager's request: always honoured
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(s.display, DefaultRootWindow(s.display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(s.display);
  // The application is in front once its window is active and focuscope
  // reads its title.
  captureWhen(
      {"--focused-only"},
      [&](const nlohmann::json& j) {
        return ax::x11::activeWindow(s.x.get()) == window && j.contains("windowTitle");
      },
      seconds(60));
  if (ax::x11::activeWindow(s.x.get()) != window) {
    throw std::runtime_error(std::string(appName(app)) + " did not come to the front");
  }
  // An application builds its accessibility objects when first asked (Firefox
  // takes seconds for a page): the first time, wait until a whole capture
  // comes back with the visible text and the focused control.
  if (app != App::xterm && s.warm.insert(app).second) {
    captureWhen(
        {},
        [](const nlohmann::json& j) { return j.contains("axText") && j.contains("focusedRole"); },
        seconds(60));
  }
}

namespace {

// Sends one command to the page open in the browser and waits until the page
// has carried it out.
void sendPageCommand(const std::string& command, App browser) {
  State& s = state();
  int n = ++s.pageCommands;
  // Each browser reads its own channel (serve.py).
  std::string channel = browser == App::chromium ? "-chromium" : "";
  {
    std::ofstream out(s.session.dir / "command.tmp");
    out << n << " " << command << "\n";
  }
  fs::rename(s.session.dir / "command.tmp", s.session.dir / ("command" + channel));
  std::string done = "done " + std::to_string(n) + "\n";
  if (!waitUntil(
          [&] {
            return testsupport::readWholeFile(s.session.dir / ("report" + channel)).find(done) !=
                   std::string::npos;
          },
          seconds(20))) {
    throw std::runtime_error("the page did not do: " + command);
  }
}

}  // namespace

void AppsDesktop::page(const std::string& command, App browser) {
  sendPageCommand(command, browser);
  // Let the accessibility events of the change go out.
  std::this_thread::sleep_for(milliseconds(300));
  // A new page builds its accessibility objects when first asked: wait until
  // a whole capture reads it.
  if (command.rfind("go ", 0) == 0) {
    std::string address = command.substr(3);
    captureWhen(
        {},
        [&](const nlohmann::json& j) {
          return j.contains("axText") && j.value("url", "") == address;
        },
        seconds(60));
  }
}

void AppsDesktop::loadFresh(const std::string& page, const std::string& title) {
  State& s = state();
  sendPageCommand("go " + url(page), App::firefox);
  Window window = windowOf(App::firefox, s.apps.at(App::firefox));
  // Looked at often: the moment right after the page appears is the one
  // wanted.
  auto limit = std::chrono::steady_clock::now() + seconds(20);
  while (ax::x11::windowTitle(s.x.get(), window).value_or("").rfind(title, 0) != 0) {
    if (std::chrono::steady_clock::now() > limit) {
      throw std::runtime_error("Firefox did not show " + page);
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
}

void AppsDesktop::gtk4(const std::string& command) {
  State& s = state();
  int n = ++s.gtk4Commands;
  {
    std::ofstream out(s.session.dir / "gtk4-control", std::ios::app);
    out << command << "\n";
  }
  std::string done = "done " + std::to_string(n) + "\n";
  if (!waitUntil(
          [&] {
            return testsupport::readWholeFile(s.session.dir / "gtk4-control.ready").find(done) !=
                   std::string::npos;
          },
          seconds(20))) {
    throw std::runtime_error("the GTK 4 window did not do: " + command);
  }
  // Let the accessibility events of the change go out.
  std::this_thread::sleep_for(milliseconds(300));
}

Output runFocuscope(const std::vector<std::string>& args, const std::string& input) {
  testsupport::RunOptions options;
  options.args = args;
  options.env = state().session.env;
  options.input = input;
  testsupport::RunResult r = testsupport::run(FOCUSCOPE_BIN, options);
  return {r.exitStatus, r.out, r.err};
}

nlohmann::json captureWhen(const std::vector<std::string>& args,
                           const std::function<bool(const nlohmann::json&)>& ready,
                           std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  nlohmann::json last;
  while (true) {
    Output o = runFocuscope(args);
    last = nlohmann::json::parse(o.out, nullptr, false);
    if (!last.is_discarded() && ready(last)) return last;
    if (std::chrono::steady_clock::now() >= end) return last;
    std::this_thread::sleep_for(milliseconds(250));
  }
}

}  // namespace appstest
