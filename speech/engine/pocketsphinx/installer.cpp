#include "engine/pocketsphinx/installer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "engine/pocketsphinx/model_store.h"
#include "engine/pocketsphinx/unpack.h"

namespace speech::ps {
namespace fs = std::filesystem;
namespace {

constexpr const char* kScratchPrefix = ".install-";
constexpr const char* kLockName = "lock";

// An install's scratch directory, removed when it goes out of scope. It
// holds a lock file locked for the install's whole run, so that another
// process can tell a live install from the leftovers of one that ended
// without cleaning up (killed, or ended while its download ran).
class Scratch {
 public:
  explicit Scratch(fs::path path) : path_(std::move(path)) {
    lock_ = ::open((path_ / kLockName).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (lock_ >= 0) flock(lock_, LOCK_EX);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
    if (lock_ >= 0) ::close(lock_);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  int lock_ = -1;
};

// Removes the scratch directories of installs that are no longer running.
// One without a lock file yet may be one that is just starting: it goes only
// once it is a minute old.
void removeAbandonedScratch(const fs::path& store) {
  std::error_code ec;
  for (fs::directory_iterator it(store, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with(kScratchPrefix)) continue;
    int fd = ::open((it->path() / kLockName).c_str(), O_RDONLY | O_CLOEXEC);
    bool abandoned = false;
    if (fd >= 0) {
      abandoned = flock(fd, LOCK_EX | LOCK_NB) == 0;
      ::close(fd);
    } else {
      std::error_code timeError;
      auto age = fs::file_time_type::clock::now() - fs::last_write_time(it->path(), timeError);
      abandoned = !timeError && age > std::chrono::minutes(1);
    }
    std::error_code removeError;
    if (abandoned) fs::remove_all(it->path(), removeError);
  }
}

fs::path makeTemporaryDirectory(const fs::path& parent, const std::string& prefix) {
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) {
    throw InstallError(std::string("The model store cannot be written: ") + std::strerror(errno) + ".");
  }
  return pattern;
}

// The directory of the archive that holds the manifest.
std::optional<fs::path> findModelDirectory(const fs::path& unpacked) {
  if (fs::exists(unpacked / "manifest.json")) return unpacked;
  std::error_code ec;
  std::optional<fs::path> only;
  for (fs::directory_iterator it(unpacked, ec), end; !ec && it != end; it.increment(ec)) {
    if (only || !it->is_directory()) return std::nullopt;
    only = it->path();
  }
  if (only && fs::exists(*only / "manifest.json")) return only;
  return std::nullopt;
}

}  // namespace

void installModel(const CatalogueEntry& entry, const fs::path& store, DownloadState& state) {
  if (!isSafeLocaleName(entry.locale)) throw InstallError("The model catalogue names an unusable locale.");
  const fs::path models = store / "models";
  std::error_code ec;
  fs::create_directories(models, ec);
  if (ec) throw InstallError("The model store cannot be written: " + ec.message() + ".");

  // Everything temporary sits in the store, on the file system of the
  // models, so that the final rename is atomic.
  removeAbandonedScratch(store);
  Scratch work(makeTemporaryDirectory(store, kScratchPrefix));
  const fs::path archive = work.path() / "archive";
  const fs::path unpacked = work.path() / "model";
  downloadArchive(entry.url, entry.size, entry.sha256, archive, state);
  fs::create_directory(unpacked, ec);
  if (ec) throw InstallError("The model store cannot be written: " + ec.message() + ".");
  unpackArchive(archive, unpacked, state.cancelled);

  std::optional<fs::path> modelDir = findModelDirectory(unpacked);
  std::optional<Model> model = modelDir ? readManifest(*modelDir) : std::nullopt;
  if (!model || model->locale != entry.locale || !isUsable(*model)) {
    throw InstallError("The model archive holds no usable model for " + entry.locale + ".");
  }
  if (state.cancelled.load()) throw InstallError("The model download was cancelled.");

  const fs::path target = models / entry.locale;
  if (fs::exists(fs::symlink_status(target, ec))) {
    // A broken model of an earlier run moves aside first; it is removed with
    // the scratch directory.
    if (::rename(target.c_str(), (work.path() / "replaced").c_str()) != 0) {
      throw InstallError(std::string("The model store cannot be written: ") + std::strerror(errno) + ".");
    }
  }
  if (::rename(modelDir->c_str(), target.c_str()) != 0) {
    throw InstallError(std::string("The model store cannot be written: ") + std::strerror(errno) + ".");
  }
}

}  // namespace speech::ps
