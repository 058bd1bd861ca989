#include "engine/pocketsphinx/model_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

namespace speech::ps {
namespace fs = std::filesystem;
namespace {

constexpr const char* kSystemModelDirectory = "/usr/share/pocketsphinx/model/en-us";

// The files of an acoustic model directory that the decoder reads when they
// are present.
constexpr const char* kAcousticFiles[] = {
    "mdef",      "means",           "variances", "transition_matrices", "feat.params",
    "noisedict", "mixture_weights", "sendump",   "feature_transform",   "mllr_matrix"};

std::optional<fs::path> member(const nlohmann::json& manifest, const char* key, const fs::path& dir,
                               bool& inner) {
  auto it = manifest.find(key);
  if (it == manifest.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return std::nullopt;
  fs::path p(it->get<std::string>());
  if (p.is_absolute()) inner = false;
  for (const fs::path& part : p) {
    if (part == "..") inner = false;
  }
  return p.is_absolute() ? p : dir / p;
}

bool isWithin(const fs::path& path, const fs::path& dir) {
  auto [d, p] = std::mismatch(dir.begin(), dir.end(), path.begin(), path.end());
  return d == dir.end();
}

// Refuses `path` unless it is (after following links) of the wanted type and,
// when its name lies inside `dir`, stays inside it.
void checkFile(const fs::path& path, const fs::path& dir, bool directory) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    throw std::runtime_error("The speech model file " + path.string() + " cannot be read.");
  }
  if (directory ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) {
    throw std::runtime_error("The speech model file " + path.string() + " is not a regular " +
                             (directory ? "directory." : "file."));
  }
  if (dir.empty() || !isWithin(path.lexically_normal(), dir.lexically_normal())) return;
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  const fs::path realDir = fs::canonical(dir, ec);
  if (ec || !isWithin(real, realDir)) {
    throw std::runtime_error("The speech model file " + path.string() +
                             " leads outside its model directory.");
  }
}

bool isFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

std::optional<Model> readManifest(const fs::path& dir) {
  std::ifstream in(dir / "manifest.json", std::ios::binary);
  if (!in) return std::nullopt;
  nlohmann::json manifest = nlohmann::json::parse(in, nullptr, false);
  if (!manifest.is_object()) return std::nullopt;
  auto locale = manifest.find("locale");
  if (locale == manifest.end() || !locale->is_string()) return std::nullopt;
  bool inner = true;
  std::optional<fs::path> acoustic = member(manifest, "acousticModel", dir, inner);
  std::optional<fs::path> dictionary = member(manifest, "dictionary", dir, inner);
  std::optional<fs::path> lm = member(manifest, "languageModel", dir, inner);
  std::optional<fs::path> grammar = member(manifest, "grammar", dir, inner);
  if (!acoustic || !dictionary || lm.has_value() == grammar.has_value()) return std::nullopt;
  return Model{locale->get<std::string>(), *acoustic, *dictionary, lm, grammar, dir, inner};
}

bool isUsable(const Model& model) {
  return isFile(model.acousticModel / "mdef") && isFile(model.dictionary) &&
         isFile(model.languageModel ? *model.languageModel : *model.grammar);
}

void checkModelFiles(const Model& model) {
  checkFile(model.acousticModel, model.directory, true);
  for (const char* name : kAcousticFiles) {
    const fs::path file = model.acousticModel / name;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(file, ec))) checkFile(file, model.directory, false);
  }
  checkFile(model.dictionary, model.directory, false);
  checkFile(model.languageModel ? *model.languageModel : *model.grammar, model.directory, false);
}

std::optional<Model> systemModel() {
  const fs::path dir(kSystemModelDirectory);
  Model model{
      "en-US", dir / "en-us", dir / "cmudict-en-us.dict", dir / "en-us.lm.bin", std::nullopt,
      {},      false};
  if (!isUsable(model)) return std::nullopt;
  return model;
}

std::map<std::string, Model> usableModels(const std::optional<fs::path>& store) {
  std::map<std::string, Model> models;
  std::error_code ec;
  if (store) {
    for (fs::directory_iterator it(*store / "models", ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!isSafeLocaleName(name)) continue;
      std::optional<Model> model = readManifest(it->path());
      if (model && model->locale == name && isUsable(*model))
        models.emplace(name, std::move(*model));
    }
  }
  if (!models.contains("en-US")) {
    if (std::optional<Model> system = systemModel()) models.emplace("en-US", std::move(*system));
  }
  return models;
}

}  // namespace speech::ps
