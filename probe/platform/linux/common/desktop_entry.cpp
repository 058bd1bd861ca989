#include "common/desktop_entry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <unordered_set>

namespace ax::common {
namespace {

namespace fs = std::filesystem;

// The most bytes of an entry read before its Type is found: the keys of
// the first group come before the translations that make long files long.
// A line that does not end within them is not read.
constexpr std::size_t kMaxEntryBytes = std::size_t{1} << 20;
// How deep below an `applications` directory files are listed (vendor
// subdirectories are one or two levels deep).
constexpr int kMaxDepth = 3;

void addDir(std::vector<fs::path>& dirs, const fs::path& dataDir) {
  if (!dataDir.is_absolute()) return;
  fs::path dir = (dataDir / "applications").lexically_normal();
  if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(std::move(dir));
}

// The file for `rest` of an id below `dir`: `rest` itself, else a '-' of it
// taken as the end of a subdirectory's name, leftmost first.
std::optional<fs::path> findBelow(const fs::path& dir, std::string_view rest) {
  std::error_code error;
  const fs::path whole = dir / std::string(rest);
  if (fs::is_regular_file(whole, error)) return whole;
  for (std::size_t dash = rest.find('-', 1); dash != std::string_view::npos;
       dash = rest.find('-', dash + 1)) {
    const std::string_view name = rest.substr(0, dash);
    if (name == "." || name == ".." || dash + 1 == rest.size()) continue;
    const fs::path sub = dir / std::string(name);
    if (!fs::is_directory(sub, error)) continue;
    if (std::optional<fs::path> found = findBelow(sub, rest.substr(dash + 1))) return found;
  }
  return std::nullopt;
}

// A value with its escapes undone: \s, \n, \t, \r and \\ (any other
// backslash is kept as it is).
std::string unescaped(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[i + 1]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: out += '\\'; continue;
    }
    ++i;
  }
  return out;
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// At most the first kMaxEntryBytes of the regular file at `file`; nothing
// for any other kind of file. The file is opened without waiting, so that a
// FIFO or a device put in a regular file's place since it was tested is
// never waited on.
std::optional<std::string> readEntryHead(const fs::path& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  std::optional<std::string> text;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    text.emplace();
    std::size_t length = 0;
    while (length < kMaxEntryBytes) {
      if (text->size() == length) text->resize(std::min(kMaxEntryBytes, length + (64 << 10)));
      const ssize_t got = read(fd, text->data() + length, text->size() - length);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      length += static_cast<std::size_t>(got);
    }
    text->resize(length);
  }
  close(fd);
  return text;
}

}  // namespace

std::vector<fs::path> applicationDirs(const char* dataHome, const char* home,
                                      const char* dataDirs) {
  std::vector<fs::path> dirs;
  if (dataHome && *dataHome && fs::path(dataHome).is_absolute()) {
    addDir(dirs, dataHome);
  } else if (home && *home) {
    addDir(dirs, fs::path(home) / ".local/share");
  }
  const std::string_view listed =
      dataDirs && *dataDirs ? std::string_view(dataDirs) : "/usr/local/share/:/usr/share/";
  std::size_t from = 0;
  for (;;) {
    const std::size_t colon = listed.find(':', from);
    const std::string_view entry = listed.substr(from, colon - from);
    if (!entry.empty()) addDir(dirs, fs::path(std::string(entry)));
    if (colon == std::string_view::npos) break;
    from = colon + 1;
  }
  return dirs;
}

std::vector<fs::path> applicationDirs() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* user = getpwuid(getuid());
    home = user ? user->pw_dir : nullptr;
  }
  return applicationDirs(std::getenv("XDG_DATA_HOME"), home, std::getenv("XDG_DATA_DIRS"));
}

std::optional<fs::path> findDesktopFile(std::string_view desktopId,
                                        const std::vector<fs::path>& dirs) {
  if (desktopId.empty() || desktopId == "." || desktopId == ".." ||
      desktopId.find('/') != std::string_view::npos ||
      desktopId.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  for (const fs::path& dir : dirs) {
    if (std::optional<fs::path> found = findBelow(dir, desktopId)) return found;
  }
  return std::nullopt;
}

std::optional<ApplicationEntry> readApplicationEntry(const fs::path& file) {
  const std::optional<std::string> head = readEntryHead(file);
  if (!head) return std::nullopt;
  std::string_view rest = *head;
  bool inEntry = false;
  bool application = false;
  ApplicationEntry entry;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    // The last line may lack its newline, unless the bound cut it.
    if (end == std::string_view::npos && head->size() == kMaxEntryBytes) break;
    const std::string_view text = trimmed(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (text.empty() || text.front() == '#') continue;
    if (text.front() == '[') {
      // The entry's own group comes first; the next group ends it.
      if (inEntry || text != "[Desktop Entry]") break;
      inEntry = true;
      continue;
    }
    if (!inEntry) break;
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trimmed(text.substr(0, equals));
    const std::string_view value = trimmed(text.substr(equals + 1));
    if (key == "Type") {
      application = value == "Application";
      if (!application) return std::nullopt;
    } else if (key == "Exec") {
      entry.exec = unescaped(value);
    } else if (key == "TryExec") {
      entry.tryExec = unescaped(value);
    } else if (key == "StartupWMClass") {
      entry.startupWmClass = unescaped(value);
    } else if (key == "Terminal") {
      entry.terminal = value == "true";
    }
  }
  if (!application) return std::nullopt;
  return entry;
}

bool isApplicationEntry(const fs::path& file) { return readApplicationEntry(file).has_value(); }

std::vector<InstalledEntry> installedApplications(const std::vector<fs::path>& dirs,
                                                  std::size_t maxFiles,
                                                  std::chrono::steady_clock::time_point deadline) {
  std::vector<InstalledEntry> out;
  std::unordered_set<std::string> seen;
  std::size_t read = 0;
  for (const fs::path& dir : dirs) {
    std::error_code error;
    fs::recursive_directory_iterator it(dir, error), end;
    for (; !error && it != end; it.increment(error)) {
      if (read >= maxFiles || std::chrono::steady_clock::now() >= deadline) return out;
      if (it.depth() >= kMaxDepth) it.disable_recursion_pending();
      const fs::path& path = it->path();
      if (path.extension() != ".desktop" || !it->is_regular_file(error)) continue;
      std::string id;
      for (const fs::path& part : path.lexically_relative(dir)) {
        if (!id.empty()) id += '-';
        id += part.string();
      }
      // A file shadowed by one of a more important directory is not read.
      if (!seen.insert(id).second) continue;
      ++read;
      if (std::optional<ApplicationEntry> entry = readApplicationEntry(path)) {
        id.resize(id.size() - std::string_view(".desktop").size());
        out.push_back({std::move(id), std::move(*entry)});
      }
    }
  }
  return out;
}

bool applicationInstalled(std::string_view desktopId, const std::vector<fs::path>& dirs) {
  std::optional<fs::path> file = findDesktopFile(desktopId, dirs);
  return file && isApplicationEntry(*file);
}

}  // namespace ax::common
