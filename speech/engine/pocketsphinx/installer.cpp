#include "engine/pocketsphinx/installer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

// Removes a path when it goes out of scope, unless released.
class Scratch {
 public:
  explicit Scratch(fs::path path) : path_(std::move(path)) {}
  ~Scratch() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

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
  Scratch work(makeTemporaryDirectory(store, ".install-"));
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
