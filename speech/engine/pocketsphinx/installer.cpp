#include "engine/pocketsphinx/installer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "engine/models/place.h"
#include "engine/pocketsphinx/model_store.h"
#include "engine/pocketsphinx/unpack.h"

namespace speech::ps {
namespace fs = std::filesystem;

using models::ModelLock;
using models::putInPlace;
using models::storeError;
namespace {

// A live install's scratch directory is locked under kNewPrefix, then
// renamed to kScratchPrefix; the sweep looks only for the latter (and for
// the former when it is old, from a process killed in between).
constexpr const char* kNewPrefix = ".new-";
constexpr const char* kScratchPrefix = ".install-";
// Scratch directories of an earlier layout sat in the store itself and held
// a lock file.
constexpr const char* kOldLockName = "lock";
constexpr auto kStaleNewAge = std::chrono::minutes(10);
constexpr const char* kCancelled = "The model download was cancelled.";

int openLockable(const fs::path& path, int flags) {
  return ::open(path.c_str(), flags | O_CLOEXEC, 0644);
}

// An install's scratch directory in `<store>/models`, locked for the
// install's whole life and removed when it goes out of scope.
class Scratch {
 public:
  explicit Scratch(const fs::path& models) {
    std::string pattern = (models / (std::string(kNewPrefix) + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) storeError(errno);
    path_ = pattern;
    lock_ = openLockable(path_, O_RDONLY | O_DIRECTORY);
    if (lock_ < 0 || ::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
      int error = errno;
      release();
      storeError(error);
    }
    const fs::path named =
        models / (kScratchPrefix + path_.filename().string().substr(std::strlen(kNewPrefix)));
    if (::rename(path_.c_str(), named.c_str()) != 0) {
      int error = errno;
      release();
      storeError(error);
    }
    path_ = named;
  }
  ~Scratch() { release(); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& path() const { return path_; }

 private:
  void release() {
    std::error_code ec;
    fs::remove_all(path_, ec);
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
  }
  fs::path path_;
  int lock_ = -1;
};

// True when nothing holds the lock of `fd`; the lock is then held until the
// descriptor closes.
bool takeFree(int fd) { return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

void sweep(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code removeError;
    if (name.starts_with(kNewPrefix)) {
      auto age = fs::file_time_type::clock::now() - fs::last_write_time(it->path(), removeError);
      if (!removeError && age > kStaleNewAge) fs::remove_all(it->path(), removeError);
      continue;
    }
    if (!name.starts_with(kScratchPrefix)) continue;
    int dirLock = openLockable(it->path(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    int oldLock = openLockable(it->path() / kOldLockName, O_RDONLY | O_NOFOLLOW);
    if (takeFree(dirLock) && (oldLock < 0 || takeFree(oldLock)))
      fs::remove_all(it->path(), removeError);
    if (oldLock >= 0) ::close(oldLock);
    if (dirLock >= 0) ::close(dirLock);
  }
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

// Checks the unpacked model; returns why it cannot be installed, or empty.
std::string modelProblem(const std::optional<fs::path>& dir, const std::string& locale) {
  const std::string none = "The model archive holds no usable model for " + locale + ".";
  std::optional<Model> model = dir ? readManifest(*dir) : std::nullopt;
  if (!model || model->locale != locale || !isUsable(*model)) return none;
  if (!model->innerPathsOnly) return "The model's manifest names a file outside the model.";
  try {
    checkModelFiles(*model);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

}  // namespace

void installModel(const CatalogueEntry& entry, const fs::path& store, DownloadState& state) {
  if (!isSafeLocaleName(entry.locale))
    throw InstallError("The model catalogue names an unusable locale.");
  const fs::path models = models::makeModelsDirectory(store);
  sweepAbandonedInstalls(models.parent_path());

  // The scratch directory sits beside the models, on their file system, so
  // that the final rename is atomic even when models/ is a mount of its own.
  Scratch work(models);
  const fs::path archive = work.path() / "archive";
  const fs::path unpacked = work.path() / "model";
  downloadArchive(entry.url, entry.size, entry.sha256, archive, state);
  std::error_code ec;
  fs::create_directory(unpacked, ec);
  if (ec) throw InstallError("The model store cannot be written: " + ec.message() + ".");
  unpackArchive(archive, unpacked, unpackLimit(entry), state.cancelled);
  fs::remove(archive, ec);

  std::optional<fs::path> modelDir = findModelDirectory(unpacked);
  if (std::string problem = modelProblem(modelDir, entry.locale); !problem.empty())
    throw InstallError(problem);
  if (state.cancelled.load()) throw InstallError(kCancelled);

  ModelLock lock(models, entry.locale, state.cancelled);
  // Another process may have installed the locale while this one worked.
  std::optional<Model> there = readManifest(models / entry.locale);
  if (there && there->locale == entry.locale && isUsable(*there)) return;
  putInPlace(*modelDir, models / entry.locale);
}

void sweepAbandonedInstalls(const fs::path& store) noexcept {
  try {
    sweep(store / "models");
    sweep(store);
  } catch (...) {
    // Left for the next start.
  }
}

}  // namespace speech::ps
