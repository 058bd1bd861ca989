#include "common/app_id.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "common/desktop_entry.h"

namespace ax::common {
namespace {

// The longest application id.
constexpr std::size_t kMaxIdLength = 255;

// The most installed files read in a search of them, and the bound of
// the whole search for a process's id.
constexpr std::size_t kMaxDesktopFiles = 4096;
constexpr std::chrono::milliseconds kEntriesBound{150};
// The most bytes of /proc/PID/cgroup and /proc/PID/cmdline read.
constexpr std::size_t kMaxProcBytes = 64 << 10;

std::string_view baseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool sameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// A unit name's field with systemd's "\xNN" escapes undone; absent for an
// escape that is not two hex digits.
std::optional<std::string> unitUnescaped(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      out += field[i];
      continue;
    }
    if (i + 3 >= field.size() || field[i + 1] != 'x') return std::nullopt;
    int value = 0;
    for (std::size_t k = i + 2; k < i + 4; ++k) {
      const char c = field[k];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + digit;
    }
    out += static_cast<char>(value);
    i += 3;
  }
  return out;
}

// At most kMaxProcBytes of a file of /proc.
std::string readProc(std::int32_t pid, const char* name) {
  std::string text;
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  text.resize(kMaxProcBytes);
  std::size_t length = 0;
  while (length < text.size()) {
    const ssize_t got = read(fd, text.data() + length, text.size() - length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
  }
  close(fd);
  text.resize(length);
  return text;
}

ProcessImage imageOf(std::int32_t pid) {
  ProcessImage image;
  std::error_code error;
  const std::filesystem::path exe =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  if (!error) image.executable = exe.string();
  // A replaced executable reads with this suffix.
  constexpr std::string_view kDeleted = " (deleted)";
  if (image.executable.size() > kDeleted.size() &&
      image.executable.compare(image.executable.size() - kDeleted.size(), kDeleted.size(),
                               kDeleted) == 0) {
    image.executable.resize(image.executable.size() - kDeleted.size());
  }
  const std::string line = readProc(pid, "cmdline");
  for (std::size_t from = 0; from < line.size();) {
    std::size_t end = line.find('\0', from);
    if (end == std::string::npos) end = line.size();
    image.arguments.push_back(line.substr(from, end - from));
    from = end + 1;
  }
  return image;
}

// PATH's directories, as written.
std::vector<std::string> pathDirectories() {
  const char* path = std::getenv("PATH");
  std::string_view listed = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> dirs;
  for (std::size_t from = 0;;) {
    const std::size_t colon = listed.find(':', from);
    const std::string_view dir = listed.substr(from, colon - from);
    if (!dir.empty() && dir.front() == '/') dirs.emplace_back(dir);
    if (colon == std::string_view::npos) break;
    from = colon + 1;
  }
  return dirs;
}

ResolvedProgram resolveProgram(const std::string& program) {
  namespace fs = std::filesystem;
  static const std::vector<std::string> dirs = pathDirectories();
  std::error_code error;
  std::vector<fs::path> candidates;
  if (program.find('/') != std::string::npos) {
    if (program.front() == '/') candidates.emplace_back(program);
  } else {
    for (const std::string& dir : dirs) candidates.push_back(fs::path(dir) / program);
  }
  for (const fs::path& candidate : candidates) {
    if (access(candidate.c_str(), X_OK) != 0) continue;
    const fs::path real = fs::canonical(candidate, error);
    if (error) continue;
    ResolvedProgram found{real.string(), false};
    for (const std::string& dir : dirs) {
      if (fs::canonical(dir, error) == real.parent_path() && !error) found.inPathDirectory = true;
    }
    return found;
  }
  return {};
}

// The installed applications of the XDG data directories, listed when
// first needed, within the search's bound.
class DataDirApplications final : public InstalledApplications {
 public:
  explicit DataDirApplications(std::chrono::steady_clock::time_point deadline)
      : dirs_(applicationDirs()), deadline_(deadline) {}
  bool installed(const std::string& desktopId) override {
    return applicationInstalled(desktopId + ".desktop", dirs_);
  }
  const std::vector<InstalledEntry>& all() override {
    if (!all_) all_ = installedApplications(dirs_, kMaxDesktopFiles, deadline_);
    return *all_;
  }

 private:
  std::vector<std::filesystem::path> dirs_;
  std::chrono::steady_clock::time_point deadline_;
  std::optional<std::vector<InstalledEntry>> all_;
};
}  // namespace

std::optional<std::string> desktopIdOfUnit(std::string_view unit) {
  constexpr std::string_view kPrefix = "app-";
  if (unit.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  unit.remove_prefix(kPrefix.size());
  std::string_view fields;
  if (unit.size() > 6 && unit.substr(unit.size() - 6) == ".scope") {
    // The random part follows the id's last unescaped '-'.
    fields = unit.substr(0, unit.size() - 6);
    const std::size_t dash = fields.rfind('-');
    if (dash == std::string_view::npos || dash + 1 == fields.size()) return std::nullopt;
    fields = fields.substr(0, dash);
  } else if (unit.size() > 8 && unit.substr(unit.size() - 8) == ".service") {
    fields = unit.substr(0, unit.size() - 8);
    fields = fields.substr(0, fields.find('@'));
  } else {
    return std::nullopt;
  }
  // A launcher's name, then the id; or the id alone.
  const std::size_t dash = fields.find('-');
  if (dash != std::string_view::npos) {
    if (dash == 0 || fields.find('-', dash + 1) != std::string_view::npos) return std::nullopt;
    fields = fields.substr(dash + 1);
  }
  std::optional<std::string> id = unitUnescaped(fields);
  if (!id || id->empty() || id->find('/') != std::string::npos) return std::nullopt;
  return id;
}

std::optional<std::string> desktopIdOfCgroup(std::string_view cgroup) {
  while (!cgroup.empty()) {
    const std::size_t end = cgroup.find('\n');
    std::string_view line = cgroup.substr(0, end);
    cgroup.remove_prefix(end == std::string_view::npos ? cgroup.size() : end + 1);
    // hierarchy:controllers:path; the path's innermost unit counts.
    const std::size_t colon = line.find(':');
    const std::size_t second = colon == std::string_view::npos ? colon : line.find(':', colon + 1);
    if (second == std::string_view::npos) continue;
    std::string_view path = line.substr(second + 1);
    while (!path.empty()) {
      const std::size_t slash = path.rfind('/');
      const std::string_view unit = slash == std::string_view::npos ? path : path.substr(slash + 1);
      if (std::optional<std::string> id = desktopIdOfUnit(unit)) return id;
      path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    }
  }
  return std::nullopt;
}

std::string withoutProcessSuffix(const std::string& name, std::int32_t pid) {
  const std::string suffix = "-" + std::to_string(pid);
  if (pid > 0 && name.size() > suffix.size() &&
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return name.substr(0, name.size() - suffix.size());
  }
  return name;
}

std::optional<std::vector<std::string>> execWords(std::string_view exec) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < exec.size() &&
                 std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
        word += exec[++i];
      } else {
        word += c;
      }
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      inWord = true;
      if (c == '"') {
        quoted = true;
      } else {
        word += c;
      }
    }
  }
  if (quoted) return std::nullopt;
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::optional<int> execMatch(const ApplicationEntry& entry, const ProcessImage& process,
                             ProgramResolver resolve) {
  if (entry.terminal || process.executable.empty()) return std::nullopt;
  const std::string_view executable = process.executable;
  const std::string_view folder = executable.substr(0, executable.rfind('/') + 1);
  const auto names = [&](const std::string& program) {
    if (program.empty()) return false;
    if (program == executable) return true;
    const std::string_view base = baseName(program);
    if (base == baseName(executable) ||
        (!process.arguments.empty() && base == baseName(process.arguments.front()))) {
      return true;
    }
    if (!resolve || folder.empty()) return false;
    const ResolvedProgram found = resolve(program);
    return !found.inPathDirectory && !found.path.empty() &&
           std::string_view(found.path).substr(0, found.path.rfind('/') + 1) == folder;
  };
  std::optional<std::vector<std::string>> words = execWords(entry.exec);
  if (!words) return std::nullopt;
  std::size_t at = 0;
  // env NAME=value… program
  if (at < words->size() && (*words)[at] == "env") {
    ++at;
    while (at < words->size() && (*words)[at].find('=') != std::string::npos) ++at;
  }
  const bool byExec = at < words->size() && names((*words)[at]);
  if (!byExec && !names(entry.tryExec)) return std::nullopt;
  int score = 0;
  for (std::size_t i = at + 1; i < words->size(); ++i) {
    const std::string& word = (*words)[i];
    if (word.size() == 2 && word[0] == '%') continue;
    const bool found = std::find(process.arguments.begin() + (process.arguments.empty() ? 0 : 1),
                                 process.arguments.end(), word) != process.arguments.end();
    score += found ? 1 : -1;
  }
  return score;
}

std::optional<std::string> desktopIdOf(const ProcessFacts& facts,
                                       InstalledApplications& installed) {
  std::vector<std::string> names = facts.busNames;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    for (const std::string& id : {name, withoutProcessSuffix(name, facts.pid)}) {
      if (applicationIdIsValid(id) && installed.installed(id)) return id;
    }
  }
  if (std::optional<std::string> id = desktopIdOfCgroup(facts.cgroup);
      id && installed.installed(*id)) {
    return id;
  }
  // The best of several entries, none when two are equally good.
  std::optional<std::string> best;
  int bestScore = 0;
  bool tie = false;
  for (const InstalledEntry& app : installed.all()) {
    std::optional<int> score = execMatch(app.entry, facts.image, facts.resolve);
    if (!score) continue;
    if (!best || *score > bestScore) {
      best = app.desktopId;
      bestScore = *score;
      tie = false;
    } else if (*score == bestScore) {
      tie = true;
    }
  }
  if (best && !tie) return best;
  if (facts.toolkitName.empty()) return std::nullopt;
  std::optional<std::string> byClass;
  for (const InstalledEntry& app : installed.all()) {
    if (!sameFolded(app.entry.startupWmClass, facts.toolkitName)) continue;
    if (byClass) return std::nullopt;
    byClass = app.desktopId;
  }
  return byClass;
}

bool applicationIdIsValid(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdLength) return false;
  std::size_t count = 0;
  std::size_t from = 0;
  for (;;) {
    const std::size_t dot = id.find('.', from);
    const std::string_view element = id.substr(from, dot - from);
    if (element.empty() || (element.front() >= '0' && element.front() <= '9')) return false;
    for (char c : element) {
      const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-';
      if (!allowed) return false;
    }
    ++count;
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  return count >= 2;
}

std::optional<std::string> desktopIdOfProcess(std::int32_t pid,
                                              const std::vector<std::string>& busNames,
                                              const std::string& toolkitName) {
  if (pid <= 0) return std::nullopt;
  ProcessFacts facts;
  facts.pid = pid;
  facts.busNames = busNames;
  facts.cgroup = readProc(pid, "cgroup");
  facts.image = imageOf(pid);
  facts.toolkitName = toolkitName;
  facts.resolve = resolveProgram;
  DataDirApplications installed(std::chrono::steady_clock::now() + kEntriesBound);
  return desktopIdOf(facts, installed);
}

}  // namespace ax::common
