// The application id of a process where the window system names no
// window's application (GNOME), or names none for this one, on every
// session: the id of its installed
// desktop file, from what the session tells of the process (its bus names,
// the unit its launcher started it in, its executable and its toolkit's
// name). Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/desktop_entry.h"

namespace ax::common {

// Whether `id` is a valid application id, by GApplication's rule: at most
// 255 characters, two or more non-empty elements separated by '.', each of
// ASCII letters, digits, '_' and '-' and not beginning with a digit.
bool applicationIdIsValid(std::string_view id);

// The desktop file id a systemd unit's name records for the application it
// runs, by the convention of application launchers:
// app[-<launcher>]-<id>-<random>.scope and
// app[-<launcher>]-<id>[@<random>].service, a '-' inside a field escaped as
// "\x2d". Absent for any other unit, or a name whose fields do not parse.
std::optional<std::string> desktopIdOfUnit(std::string_view unit);

// The desktop file id the innermost application unit among the cgroup
// paths of /proc/PID/cgroup's text records; absent without one.
std::optional<std::string> desktopIdOfCgroup(std::string_view cgroup);

// `name` without a last element "-<pid>" (a KDE application's bus name
// carries its process id); `name` as it is otherwise.
std::string withoutProcessSuffix(const std::string& name, std::int32_t pid);

// The words of an Exec value, its quoting undone (double quotes, in which
// a backslash escapes '"', '`', '$' and '\\'); absent when a quote is left
// open.
std::optional<std::vector<std::string>> execWords(std::string_view exec);

// What a process is: its executable (/proc/PID/exe) and its arguments.
struct ProcessImage {
  std::string executable;
  std::vector<std::string> arguments;
};

// Where a program named in an Exec runs from: the canonical path of the
// file a name without '/' finds on PATH, or of the path itself (empty when
// there is none), and whether that file's directory is one of PATH's.
struct ResolvedProgram {
  std::string path;
  bool inPathDirectory = false;
};
using ProgramResolver = ResolvedProgram (*)(const std::string& program);

// How well `entry` names the program of `process`: absent when it does not,
// else how many of its Exec's further arguments (field codes aside) are
// among the process's, less how many are not. It names it when its Exec's
// program (past an "env" and its assignments) or its TryExec is the
// executable's path or has its or the first argument's base name, or, by
// `resolve`, is a launcher installed in the executable's own directory
// outside PATH's (a script beside the binary it starts). An entry run in a
// terminal names the terminal's program, never this one.
std::optional<int> execMatch(const ApplicationEntry& entry, const ProcessImage& process,
                             ProgramResolver resolve = nullptr);

// What the session tells of one process, for the choice of its desktop
// file id.
struct ProcessFacts {
  std::int32_t pid = 0;
  // The well-known names it owns on the session bus.
  std::vector<std::string> busNames;
  // /proc/PID/cgroup's text.
  std::string cgroup;
  ProcessImage image;
  // Its toolkit's name for it (the accessible application's name), which
  // on X11 is its window class.
  std::string toolkitName;
  // How Exec's programs are found (none: by their names only).
  ProgramResolver resolve = nullptr;
};

// The installed applications the choice looks at.
class InstalledApplications {
 public:
  virtual ~InstalledApplications() = default;
  // Whether the desktop file of `desktopId` (no ".desktop") is an
  // installed application's.
  virtual bool installed(const std::string& desktopId) = 0;
  // Every installed application; read once, when first needed.
  virtual const std::vector<InstalledEntry>& all() = 0;
};

// The desktop file id of a process, the first of:
//  1. a bus name it owns, or that name without its "-<pid>" suffix, that is
//     an installed desktop file's id (the first in order of several);
//  2. the id its application unit records (desktopIdOfCgroup), when
//     installed;
//  3. the one entry that names its program best (execMatch, by `resolve`);
//  4. the one entry whose StartupWMClass is its toolkit's name (ASCII case
//     folded).
// A bus name that is no installed desktop file's id never counts; two
// entries that match equally well name none.
std::optional<std::string> desktopIdOf(const ProcessFacts& facts, InstalledApplications& installed);

// The desktop file id of process `pid` by desktopIdOf, from `busNames`
// (the well-known names it owns on the session bus, where a desktop's
// provider asked them; may be empty), /proc and the applications installed
// in the XDG data directories, within a bound of time; `toolkitName` as
// for ProcessFacts.
std::optional<std::string> desktopIdOfProcess(std::int32_t pid,
                                              const std::vector<std::string>& busNames,
                                              const std::string& toolkitName);

}  // namespace ax::common
