#include "engine/models/hub.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/models/place.h"
#include "engine/models/store.h"

namespace speech::models {
namespace fs = std::filesystem;
namespace {

constexpr const char* kDefaultEndpoint = "https://huggingface.co";
constexpr const char* kPartialPrefix = ".partial-";

// A hub file name that stays inside its directory: no "..", not absolute,
// no empty part.
bool isSafeFileName(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  for (const fs::path& part : fs::path(name)) {
    if (part == ".." || part == "." || part.empty()) return false;
  }
  return true;
}

// Removes the partial directories of `name` at other commits: their files
// can never complete this model.
void removeStalePartials(const fs::path& models, const std::string& name,
                         const std::string& current) {
  const std::string prefix = kPartialPrefix + name + "-";
  std::error_code ec;
  for (fs::directory_iterator it(models, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (entry.starts_with(prefix) && entry != current) {
      std::error_code removeError;
      fs::remove_all(it->path(), removeError);
    }
  }
}

}  // namespace

std::int64_t HubModel::totalSize() const {
  std::int64_t total = 0;
  for (const HubFile& file : files) total += file.size;
  return total;
}

std::string HubModel::directoryName() const {
  std::string name = repo;
  if (auto slash = name.find('/'); slash != std::string::npos) name.replace(slash, 1, "--");
  return name;
}

std::string hubEndpoint() {
  const char* mirror = std::getenv("HF_ENDPOINT");
  std::string endpoint = mirror && *mirror ? mirror : kDefaultEndpoint;
  while (endpoint.size() > 1 && endpoint.back() == '/') endpoint.pop_back();
  return endpoint;
}

std::string hubFileUrl(const std::string& endpoint, const HubModel& model, const HubFile& file) {
  return endpoint + "/" + model.repo + "/resolve/" + model.commit + "/" + file.name;
}

bool hasFiles(const fs::path& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::error_code ec;
    if (!fs::is_regular_file(dir / name, ec)) return false;
  }
  return true;
}

void installHubModel(const HubModel& model, const std::string& endpoint, const fs::path& store,
                     DownloadState& state) {
  const std::string name = model.directoryName();
  if (name.empty() || name.front() == '.' || name.find('/') != std::string::npos ||
      model.commit.empty() || model.files.empty()) {
    throw InstallError("The model catalogue names an unusable model.");
  }
  std::vector<std::string> names;
  for (const HubFile& file : model.files) {
    if (!isSafeFileName(file.name) || file.name.find('/') != std::string::npos)
      throw InstallError("The model catalogue names an unusable model file.");
    names.push_back(file.name);
  }
  if (!endpoint.starts_with("http://") && !endpoint.starts_with("https://"))
    throw InstallError("The model hub's address " + endpoint + " is not an http or https URL.");
  const fs::path models = makeModelsDirectory(store);
  std::error_code ec;

  // One install of a model at a time, across processes: the partial files
  // have one writer.
  ModelLock lock(models, name, state.cancelled);
  const fs::path target = models / name;
  if (hasFiles(target, names)) {
    state.receivedBytes.store(model.totalSize());
    return;
  }
  const std::string partialName = kPartialPrefix + name + "-" + model.commit;
  const fs::path partial = models / partialName;
  removeStalePartials(models, name, partialName);
  fs::create_directory(partial, ec);
  if (ec) throw InstallError("The model store cannot be written: " + ec.message() + ".");

  std::int64_t before = 0;
  for (const HubFile& file : model.files) {
    downloadResuming(hubFileUrl(endpoint, model, file), file.size, file.sha256, partial / file.name,
                     before, state);
    before += file.size;
  }
  {
    std::ofstream source(partial / "source.json", std::ios::binary | std::ios::trunc);
    source << nlohmann::json{{"repo", model.repo}, {"commit", model.commit}}.dump() << "\n";
  }
  if (state.cancelled.load()) throw InstallError("The model download was cancelled.");
  putInPlace(partial, target);
  // An incomplete directory that was there is now at `partial`.
  fs::remove_all(partial, ec);
  fs::remove_all(models / (partialName + ".replaced"), ec);
}

void sweepStalePartials(const fs::path& store, std::chrono::hours lifetime) noexcept {
  try {
    const fs::path models = store / "models";
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    for (fs::directory_iterator it(models, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      const std::size_t prefix = std::strlen(kPartialPrefix);
      if (!name.starts_with(kPartialPrefix) || name.size() < prefix + 42 || !it->is_directory(ec))
        continue;
      // The newest of the directory and its files.
      fs::file_time_type newest = fs::last_write_time(it->path(), ec);
      for (fs::directory_iterator file(it->path(), ec), last; !ec && file != last;
           file.increment(ec)) {
        newest = std::max(newest, fs::last_write_time(file->path(), ec));
      }
      if (ec || now - newest < lifetime) continue;
      // "<prefix><model>-<40 hex commit>": the model's install lock.
      const std::string model = name.substr(prefix, name.size() - prefix - 41);
      const int lock = ::open((models / (".lock-" + model)).c_str(), O_RDWR | O_CLOEXEC);
      if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        continue;
      }
      std::error_code removeError;
      fs::remove_all(it->path(), removeError);
      if (lock >= 0) ::close(lock);
    }
  } catch (...) {
    // Left for the next start.
  }
}

}  // namespace speech::models
