// Installed applications by their desktop file id, found by the XDG desktop
// entry rules: the file of id "a-b.desktop" is "a-b.desktop"
// or "a/b.desktop" below an `applications` directory of the XDG data
// directories, and of the files that carry one id the one in the most
// important directory counts (it shadows the others).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ax::common {

// The `applications` directories, most important first, for the values of
// XDG_DATA_HOME, HOME and XDG_DATA_DIRS (null when unset): the data home
// (by default HOME's .local/share), then each data directory in order (by
// default /usr/local/share and /usr/share). Relative paths are ignored (a
// relative data home as if unset), and so is a directory listed twice.
std::vector<std::filesystem::path> applicationDirs(const char* dataHome, const char* home,
                                                   const char* dataDirs);
// The same for this process's environment (HOME, when unset, from the
// user database).
std::vector<std::filesystem::path> applicationDirs();

// The file of desktop file id `desktopId` ("org.example.Editor.desktop") in
// the first of `dirs` that holds one; within one directory the name
// without a subdirectory first, then each '-' from the left taken as a
// subdirectory's end. Absent when no directory holds one, and for an id
// that names no file of its own (empty, with a '/', "." or "..").
std::optional<std::filesystem::path> findDesktopFile(
    std::string_view desktopId, const std::vector<std::filesystem::path>& dirs);

// Whether the file at `file` is the desktop entry of an application: its
// first group is "Desktop Entry" (only comments and blank lines before it)
// and its Type is "Application". Keys that decide whether menus show it
// (Hidden, NoDisplay, OnlyShowIn, TryExec) do not matter: the entry still
// names an installed application.
bool isApplicationEntry(const std::filesystem::path& file);

// Whether `desktopId`'s file in `dirs` (the one that counts) is an
// application's entry.
bool applicationInstalled(std::string_view desktopId,
                          const std::vector<std::filesystem::path>& dirs);

// What an application's entry says of the program it runs: its Exec and
// TryExec as written (the value's escapes undone), its StartupWMClass, and
// whether it runs in a terminal (Terminal=true).
struct ApplicationEntry {
  std::string exec;
  std::string tryExec;
  std::string startupWmClass;
  bool terminal = false;
};

// The entry of the file at `file` when it is an application's (as
// isApplicationEntry), read within the same bound; absent otherwise.
std::optional<ApplicationEntry> readApplicationEntry(const std::filesystem::path& file);

// An installed application by its desktop file id, with its entry.
struct InstalledEntry {
  std::string desktopId;
  ApplicationEntry entry;
};

// Every installed application in `dirs`: each id's file that counts (the
// most important directory's), its subdirectories' names joined to the
// file's with '-'. At most `maxFiles` files are read, and none once
// `deadline` has passed; directories deeper than a few levels are not
// entered.
std::vector<InstalledEntry> installedApplications(const std::vector<std::filesystem::path>& dirs,
                                                  std::size_t maxFiles,
                                                  std::chrono::steady_clock::time_point deadline);

}  // namespace ax::common
