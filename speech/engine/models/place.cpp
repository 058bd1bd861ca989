#include "engine/models/place.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "engine/models/download.h"
#include "engine/models/file_lock.h"
#include "engine/models/store.h"

namespace speech::models {
namespace fs = std::filesystem;
namespace {

constexpr const char* kLockPrefix = ".lock-";

}  // namespace

void storeError(int error) {
  throw InstallError(std::string("The model store cannot be written: ") + std::strerror(error) +
                     ".");
}

fs::path makeModelsDirectory(const fs::path& store) {
  fs::path root;
  try {
    root = makeStoreDirectory(store);
  } catch (const std::runtime_error& e) {
    throw InstallError(e.what());
  }
  const fs::path models = root / "models";
  std::error_code ec;
  fs::create_directory(models, ec);
  if (ec) throw InstallError("The model store cannot be written: " + ec.message() + ".");
  return models;
}

ModelLock::ModelLock(const fs::path& models, const std::string& name,
                     const std::atomic<bool>& cancelled)
    : fd_(::open((models / (kLockPrefix + name)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
  const Locked locked =
      fd_ < 0 ? Locked::failed : lockUnlessStopped(fd_, [&] { return cancelled.load(); });
  if (locked != Locked::held) {
    int error = errno;
    if (fd_ >= 0) ::close(fd_);
    if (locked == Locked::stopped) throw InstallError("The model download was cancelled.");
    storeError(error);
  }
}

ModelLock::~ModelLock() { ::close(fd_); }

void putInPlace(const fs::path& from, const fs::path& target) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno != EEXIST && errno != ENOTEMPTY && errno != EINVAL) storeError(errno);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS) storeError(errno);
  // A file system without the exchange: the old one moves aside first.
  const fs::path aside = from.parent_path() / (from.filename().string() + ".replaced");
  std::error_code ec;
  if (fs::exists(fs::symlink_status(target, ec)) && ::rename(target.c_str(), aside.c_str()) != 0)
    storeError(errno);
  if (::rename(from.c_str(), target.c_str()) != 0) storeError(errno);
}

}  // namespace speech::models
