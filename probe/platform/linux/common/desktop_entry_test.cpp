#include "common/desktop_entry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>

namespace ax::common {
namespace {

namespace fs = std::filesystem;

// A data home and a system data directory, each with its `applications`.
class DesktopEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("focuscope-desktop-entry-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    home_ = root_ / "home/applications";
    system_ = root_ / "system/applications";
    fs::create_directories(home_);
    fs::create_directories(system_);
  }
  void TearDown() override { fs::remove_all(root_); }

  static void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  std::vector<fs::path> dirs() const { return {home_, system_}; }

  fs::path root_;
  fs::path home_;
  fs::path system_;
};

constexpr const char* kApplication = "[Desktop Entry]\nType=Application\nName=Editor\n";

TEST_F(DesktopEntryTest, FindsAnIdsFileWithDashesAsSubdirectories) {
  write(system_ / "org.example.Editor.desktop", kApplication);
  write(system_ / "kde/org.example.Tool.desktop", kApplication);
  write(system_ / "vendor/suite/org.example.Deep.desktop", kApplication);
  write(system_ / "kde-org.example.Both.desktop", kApplication);
  write(system_ / "kde/org.example.Both.desktop", kApplication);
  write(home_ / "kde/org.example.Tool.desktop", kApplication);
  struct Case {
    const char* id;
    std::optional<fs::path> expected;
  };
  const std::vector<Case> cases = {
      {"org.example.Editor.desktop", system_ / "org.example.Editor.desktop"},
      // The data home comes first.
      {"kde-org.example.Tool.desktop", home_ / "kde/org.example.Tool.desktop"},
      {"vendor-suite-org.example.Deep.desktop", system_ / "vendor/suite/org.example.Deep.desktop"},
      // Within a directory the name without a subdirectory first.
      {"kde-org.example.Both.desktop", system_ / "kde-org.example.Both.desktop"},
      {"kde/org.example.Tool.desktop", std::nullopt},
      {"org.example.Tool.desktop", std::nullopt},
      {"vendor-org.example.Deep.desktop", std::nullopt},
      {"kde-.desktop", std::nullopt},
      {"", std::nullopt},
      {"..", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(findDesktopFile(c.id, dirs()), c.expected) << c.id;
}

TEST_F(DesktopEntryTest, TheMostImportantDirectorysFileDecides) {
  write(home_ / "org.example.Mine.desktop", kApplication);
  write(system_ / "org.example.Mine.desktop", "[Desktop Entry]\nType=Link\n");
  write(home_ / "org.example.Link.desktop", "[Desktop Entry]\nType=Link\n");
  write(system_ / "org.example.Link.desktop", kApplication);
  EXPECT_TRUE(applicationInstalled("org.example.Mine.desktop", dirs()));
  EXPECT_FALSE(applicationInstalled("org.example.Link.desktop", dirs()));
  EXPECT_FALSE(applicationInstalled("org.example.Missing.desktop", dirs()));
}

TEST_F(DesktopEntryTest, AnApplicationsEntry) {
  struct Case {
    const char* name;
    const char* text;
    bool application;
  };
  const std::vector<Case> cases = {
      {"plain", kApplication, true},
      {"comments, spaces and CR LF",
       "# a comment\r\n\r\n[Desktop Entry]\r\nName[de]=Editor\r\nType = Application \r\n", true},
      {"hidden from menus", "[Desktop Entry]\nHidden=true\nNoDisplay=true\nType=Application\n",
       true},
      {"a link", "[Desktop Entry]\nType=Link\n", false},
      {"no type", "[Desktop Entry]\nName=Editor\n", false},
      {"a localised type only", "[Desktop Entry]\nType[de]=Application\n", false},
      {"type in a later group", "[Desktop Entry]\nName=E\n[Desktop Action new]\nType=Application\n",
       false},
      {"another group first", "[Desktop Action new]\nName=N\n[Desktop Entry]\nType=Application\n",
       false},
      {"a key before the group", "Type=Application\n[Desktop Entry]\nType=Application\n", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    write(system_ / "entry.desktop", c.text);
    EXPECT_EQ(isApplicationEntry(system_ / "entry.desktop"), c.application) << c.name;
  }
  EXPECT_FALSE(isApplicationEntry(system_ / "absent.desktop"));
  fs::create_directories(system_ / "dir.desktop");
  EXPECT_FALSE(applicationInstalled("dir.desktop", dirs()));
}

// Bytes this process has read so far, by any means.
std::size_t bytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::size_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

// Files that are not what their place promises: a FIFO or a device where a
// regular file was found, an endless line. Each is answered at once, from
// at most the bound's bytes.
TEST_F(DesktopEntryTest, AHostileFileIsReadWithinTheBound) {
  const fs::path file = system_ / "hostile.desktop";
  struct Case {
    const char* name;
    void (*make)(const fs::path&);
    bool application;
  };
  const std::vector<Case> cases = {
      {"a FIFO nobody writes", [](const fs::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); },
       false},
      {"an endless device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, false},
      {"a line of 256 MiB",
       [](const fs::path& f) {
         write(f, "[Desktop Entry]\nName=");
         fs::resize_file(f, std::uintmax_t{256} << 20);  // sparse: zero bytes, no newline
         std::ofstream(f, std::ios::app) << "\nType=Application\n";
       },
       false},
      {"a long line within the bound",
       [](const fs::path& f) {
         write(f, "[Desktop Entry]\nName=" + std::string(900 << 10, 'x') + "\nType=Application");
       },
       true},
  };
  for (const Case& c : cases) {
    fs::remove(file);
    c.make(file);
    const std::size_t before = bytesRead();
    auto answer = std::async(std::launch::async, [&] { return isApplicationEntry(file); });
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << c.name << ": still reading";
      // Gives a waiting reader its end of file.
      close(open(file.c_str(), O_WRONLY | O_NONBLOCK));
    }
    EXPECT_EQ(answer.get(), c.application) << c.name;
    EXPECT_LT(bytesRead() - before, std::size_t{2} << 20) << c.name;
  }
}

// The keys that tell an entry's program, from its own group only.
TEST_F(DesktopEntryTest, AnApplicationsProgram) {
  write(system_ / "a.desktop",
        "# comment\n[Desktop Entry]\nName=A\nExec=\"/opt/My\\sApp/run\" %U\nTryExec=/opt/run\n"
        "StartupWMClass = my-app \nTerminal=true\nType=Application\n"
        "[Desktop Action new]\nExec=/opt/other\nStartupWMClass=other\n");
  std::optional<ApplicationEntry> a = readApplicationEntry(system_ / "a.desktop");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->exec, "\"/opt/My App/run\" %U");
  EXPECT_EQ(a->tryExec, "/opt/run");
  EXPECT_EQ(a->startupWmClass, "my-app");
  EXPECT_TRUE(a->terminal);
  write(system_ / "link.desktop", "[Desktop Entry]\nType=Link\nExec=/opt/run\n");
  EXPECT_FALSE(readApplicationEntry(system_ / "link.desktop"));
  EXPECT_FALSE(readApplicationEntry(system_ / "missing.desktop"));
}

// Every installed id once, the most important directory's file counting,
// within the bound of files.
TEST_F(DesktopEntryTest, ListsTheInstalledApplications) {
  write(home_ / "org.example.Editor.desktop", "[Desktop Entry]\nType=Application\nExec=mine\n");
  write(system_ / "org.example.Editor.desktop", "[Desktop Entry]\nType=Application\nExec=theirs\n");
  write(system_ / "kde/org.example.Tool.desktop", "[Desktop Entry]\nType=Application\nExec=tool\n");
  write(system_ / "link.desktop", "[Desktop Entry]\nType=Link\n");
  write(system_ / "notes.txt", kApplication);
  const auto far = std::chrono::steady_clock::now() + std::chrono::hours(1);
  std::vector<InstalledEntry> all = installedApplications(dirs(), 100, far);
  std::map<std::string, std::string> execs;
  for (const InstalledEntry& e : all) execs[e.desktopId] = e.entry.exec;
  EXPECT_EQ(execs, (std::map<std::string, std::string>{{"org.example.Editor", "mine"},
                                                       {"kde-org.example.Tool", "tool"}}));
  EXPECT_EQ(all.size(), 2u);
  EXPECT_EQ(installedApplications(dirs(), 1, far).size(), 1u);
  EXPECT_TRUE(installedApplications(dirs(), 100, std::chrono::steady_clock::now()).empty());
}

TEST(DesktopEntryDirs, FromTheEnvironmentsValues) {
  using Dirs = std::vector<fs::path>;
  EXPECT_EQ(applicationDirs(nullptr, "/home/u", nullptr),
            (Dirs{"/home/u/.local/share/applications", "/usr/local/share/applications",
                  "/usr/share/applications"}));
  EXPECT_EQ(applicationDirs("/data", "/home/u", "/opt/share:relative::/usr/share/:/usr/share"),
            (Dirs{"/data/applications", "/opt/share/applications", "/usr/share/applications"}));
  EXPECT_EQ(applicationDirs("relative", "/home/u", ""),
            (Dirs{"/home/u/.local/share/applications", "/usr/local/share/applications",
                  "/usr/share/applications"}));
  EXPECT_EQ(applicationDirs("", nullptr, "/opt/share"), (Dirs{"/opt/share/applications"}));
}

}  // namespace
}  // namespace ax::common
