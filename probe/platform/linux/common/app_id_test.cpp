#include "common/app_id.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ax::common {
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

TEST(ApplicationId, TheInstalledDesktopFileOfAProcess) {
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

TEST(ApplicationId, UnitNamesOfLaunchedApplications) {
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

TEST(ApplicationId, ExecWordsAndSuffixes) {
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

TEST(ApplicationId, ValidApplicationIds) {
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

}  // namespace
}  // namespace ax::common
