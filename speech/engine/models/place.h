// Putting a finished model in place in the store, and the lock that makes
// installs of one model from several processes take turns.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>

namespace speech::models {

// Throws InstallError "The model store cannot be written: <errno text>."
[[noreturn]] void storeError(int error);

// Makes the store (makeStoreDirectory) and the `models` directory in it for
// an install; returns that directory, in the store's canonical path. Throws
// InstallError with the reason.
std::filesystem::path makeModelsDirectory(const std::filesystem::path& store);

// Holds the lock `<models>/.lock-<name>` for its life; waiting for it ends
// with InstallError "The model download was cancelled." once `cancelled`
// turns true. Throws InstallError when the lock file cannot be used.
class ModelLock {
 public:
  ModelLock(const std::filesystem::path& models, const std::string& name,
            const std::atomic<bool>& cancelled);
  ~ModelLock();
  ModelLock(const ModelLock&) = delete;
  ModelLock& operator=(const ModelLock&) = delete;

 private:
  int fd_;
};

// Puts the model directory `from` in place at `target` in one rename. A
// directory there already (an unusable model) is exchanged with it in one
// step, so that a reader never finds no model there; it ends up at `from`.
// Throws InstallError.
void putInPlace(const std::filesystem::path& from, const std::filesystem::path& target);

}  // namespace speech::models
