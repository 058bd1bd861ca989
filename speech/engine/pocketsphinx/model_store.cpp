#include "engine/pocketsphinx/model_store.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace speech::ps {
namespace fs = std::filesystem;
namespace {

constexpr const char* kProgramDirectory = "orvane-speech";
constexpr const char* kSystemModelDirectory = "/usr/share/pocketsphinx/model/en-us";

std::optional<fs::path> member(const nlohmann::json& manifest, const char* key, const fs::path& dir) {
  auto it = manifest.find(key);
  if (it == manifest.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  fs::path p(it->get<std::string>());
  return p.is_absolute() ? p : dir / p;
}

bool isFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

std::optional<fs::path> storeDirectoryFromEnvironment() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / kProgramDirectory;
  const char* home = std::getenv("HOME");
  if (home && *home && fs::path(home).is_absolute()) return fs::path(home) / ".local" / "share" / kProgramDirectory;
  return std::nullopt;
}

std::optional<Model> readManifest(const fs::path& dir) {
  std::ifstream in(dir / "manifest.json", std::ios::binary);
  if (!in) return std::nullopt;
  nlohmann::json manifest = nlohmann::json::parse(in, nullptr, false);
  if (!manifest.is_object()) return std::nullopt;
  auto locale = manifest.find("locale");
  if (locale == manifest.end() || !locale->is_string()) return std::nullopt;
  std::optional<fs::path> acoustic = member(manifest, "acousticModel", dir);
  std::optional<fs::path> dictionary = member(manifest, "dictionary", dir);
  std::optional<fs::path> lm = member(manifest, "languageModel", dir);
  std::optional<fs::path> grammar = member(manifest, "grammar", dir);
  if (!acoustic || !dictionary || lm.has_value() == grammar.has_value()) return std::nullopt;
  return Model{locale->get<std::string>(), *acoustic, *dictionary, lm, grammar};
}

bool isUsable(const Model& model) {
  return isFile(model.acousticModel / "mdef") && isFile(model.dictionary) &&
         isFile(model.languageModel ? *model.languageModel : *model.grammar);
}

std::optional<Model> systemModel() {
  const fs::path dir(kSystemModelDirectory);
  Model model{"en-US", dir / "en-us", dir / "cmudict-en-us.dict", dir / "en-us.lm.bin", std::nullopt};
  if (!isUsable(model)) return std::nullopt;
  return model;
}

std::map<std::string, Model> usableModels(const std::optional<fs::path>& store) {
  std::map<std::string, Model> models;
  std::error_code ec;
  if (store) {
    for (fs::directory_iterator it(*store / "models", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!isSafeLocaleName(name)) continue;
      std::optional<Model> model = readManifest(it->path());
      if (model && model->locale == name && isUsable(*model)) models.emplace(name, std::move(*model));
    }
  }
  if (!models.contains("en-US")) {
    if (std::optional<Model> system = systemModel()) models.emplace("en-US", std::move(*system));
  }
  return models;
}

bool isSafeLocaleName(const std::string& locale) {
  if (locale.empty() || locale.size() > 35 || locale.front() == '-') return false;
  for (char c : locale) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace speech::ps
