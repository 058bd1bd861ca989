#include "engine/pocketsphinx/catalogue.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/pocketsphinx/model_store.h"

namespace speech::ps {
namespace {

bool isHexDigest(std::string& text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool hasKnownScheme(const std::string& url) {
  for (const char* scheme : {"file://", "http://", "https://"}) {
    if (url.starts_with(scheme)) return true;
  }
  return false;
}

}  // namespace

std::map<std::string, CatalogueEntry> parseCatalogue(const std::string& text) {
  std::map<std::string, CatalogueEntry> entries;
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object() || !doc.contains("models") || !doc["models"].is_array()) return entries;
  for (const nlohmann::json& item : doc["models"]) {
    if (!item.is_object()) continue;
    auto locale = item.find("locale");
    auto url = item.find("url");
    auto size = item.find("size");
    auto sha = item.find("sha256");
    if (locale == item.end() || !locale->is_string() || url == item.end() || !url->is_string() ||
        size == item.end() || !size->is_number_integer() || sha == item.end() ||
        !sha->is_string()) {
      continue;
    }
    CatalogueEntry entry{locale->get<std::string>(), url->get<std::string>(),
                         size->get<std::int64_t>(), sha->get<std::string>()};
    if (auto unpacked = item.find("unpackedSize"); unpacked != item.end()) {
      if (!unpacked->is_number_integer() || unpacked->get<std::int64_t>() < 1) continue;
      entry.unpackedSize = unpacked->get<std::int64_t>();
    }
    if (!isSafeLocaleName(entry.locale) || entry.size < 1 || !isHexDigest(entry.sha256) ||
        !hasKnownScheme(entry.url)) {
      continue;
    }
    entries[entry.locale] = std::move(entry);
  }
  return entries;
}

std::int64_t unpackLimit(const CatalogueEntry& entry) {
  if (entry.unpackedSize > 0) return entry.unpackedSize;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (entry.size > kMax / kUnpackSizeFactor) return kMax;
  return std::max(entry.size * kUnpackSizeFactor, kMinUnpackLimit);
}

std::map<std::string, CatalogueEntry> readCatalogue(const std::filesystem::path& store) {
  std::ifstream in(store / "catalogue.json", std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return parseCatalogue(text.str());
}

}  // namespace speech::ps
