#include "engine/models/store.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace speech::models {
namespace fs = std::filesystem;
namespace {

constexpr const char* kProgramDirectory = "orvane-speech";

}  // namespace

std::optional<fs::path> storeDirectoryFromEnvironment() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / kProgramDirectory;
  const char* home = std::getenv("HOME");
  if (home && *home && fs::path(home).is_absolute())
    return fs::path(home) / ".local" / "share" / kProgramDirectory;
  return std::nullopt;
}

fs::path makeStoreDirectory(const fs::path& store) {
  // The data directory ($XDG_DATA_HOME or ~/.local/share) holds the store.
  // The home, or the directory above XDG_DATA_HOME, may be unmounted or
  // mistyped: creating it would hide the user's real one.
  const fs::path data = store.parent_path();
  fs::path base = data.parent_path();
  if (data.filename() == "share" && data.parent_path().filename() == ".local")
    base = data.parent_path().parent_path();
  std::error_code ec;
  if (!fs::is_directory(base, ec)) {
    throw std::runtime_error("The model store cannot be made: " + base.string() +
                             " is not an existing directory.");
  }
  // The missing directories from there down to the data directory are made
  // with mode 0700, as the XDG base directory rule says.
  std::vector<fs::path> missing;
  for (fs::path at = data; at != base && !at.empty() && at != at.parent_path();
       at = at.parent_path()) {
    missing.push_back(at);
  }
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    if (::mkdir(at->c_str(), 0700) != 0 && errno != EEXIST) {
      throw std::runtime_error("The model store cannot be made: " + at->string() + ": " +
                               std::strerror(errno) + ".");
    }
  }
  fs::create_directories(store, ec);
  if (ec) throw std::runtime_error("The model store cannot be made: " + ec.message() + ".");
  fs::path real = fs::canonical(store, ec);
  if (ec) throw std::runtime_error("The model store cannot be made: " + ec.message() + ".");
  return real;
}

bool isSafeLocaleName(const std::string& locale) {
  if (locale.empty() || locale.size() > 35 || locale.front() == '-') return false;
  for (char c : locale) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace speech::models
