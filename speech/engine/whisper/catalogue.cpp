#include "engine/whisper/catalogue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/models/locale_match.h"

namespace speech::whisper {
namespace {

using models::HubFile;
using models::HubModel;

// One model of the catalogue: its repository, pinned commit, and the size
// and SHA-256 of each file of its own. Sizes and SHA-256 as the hub answers
// for these commits (catalogue_entries.sh prints them afresh).
struct Entry {
  ModelSize size;
  bool english;  // English-only
  const char* repo;
  const char* commit;
  HubFile config, generationConfig, weights;
};

// The files that every model of a family shares (the English-only models'
// tokenizer, the multilingual models' tokenizer, and the same feature
// extractor for both), in the order they are downloaded between the
// configurations and the weights.
const std::vector<HubFile>& sharedFiles(bool english) {
  static const std::vector<HubFile> englishFiles = {
      {"vocab.json", 798156, "3ba3c3109ff33976c4bd966589c11ee14fcaa1f4c9e5e154c2ed7f99d80709e7"},
      {"merges.txt", 456318, "1ce1664773c50f3e0cc8842619a93edc4624525b728b188a9e0be33b7726adc5"},
      {"tokenizer.json", 2405679,
       "5eb60cec1e77aeeb6869a2bb5a8e01a84c3fe5d072d75369343021fe6f5310d0"},
      {"preprocessor_config.json", 184990,
       "9b5cd03a36fbb8a627c64d98a5b5b126ead95a77720723944487311f0110b666"},
  };
  static const std::vector<HubFile> multilingualFiles = {
      {"vocab.json", 835550, "8f680bba319e01a653d2e8a5dbc17a9157179e0576e6ce74ce0c06356c6e24f9"},
      {"merges.txt", 493869, "2df2990a395e35e8dfbc7511e08c12d56018d8d04691e0133e5d63b21e154dc6"},
      {"tokenizer.json", 2480466,
       "27fc476bfe7f17299480be2273fc0608e4d5a99aba2ab5dec5374b4482d1a566"},
      {"preprocessor_config.json", 184990,
       "9b5cd03a36fbb8a627c64d98a5b5b126ead95a77720723944487311f0110b666"},
  };
  return english ? englishFiles : multilingualFiles;
}

const std::vector<Entry>& entries() {
  static const std::vector<Entry> table = {
      {ModelSize::tiny,
       true,
       "openai/whisper-tiny.en",
       "87c7102498dcde7456f24cfd30239ca606ed9063",
       {"config.json", 1937, "b5366317df280f79e6cc366f259f379674f81a8721d458acf2e00680ccb10b1d"},
       {"generation_config.json", 1621,
        "38744c19d5cede6ff4dab5079c6d6ddc02ca726960bbef208fb602ad5a030eab"},
       {"model.safetensors", 151060136,
        "db59695928ded6043adaef491a53ef4e12da9611184d77c53baa691a60b958ad"}},
      {ModelSize::tiny,
       false,
       "openai/whisper-tiny",
       "169d4a4341b33bc18d8881c4b69c2e104e1cc0af",
       {"config.json", 1983, "ffdccec4f3211f4c63310f2b7098f309fe70f3952cedc5e4d11e43f5b2379b98"},
       {"generation_config.json", 3747,
        "a5d5325911f16e74001a72fa13d6e208eee51548f994646de1f4b4cc8b35b512"},
       {"model.safetensors", 151061672,
        "7ebd0e69e78190ffe1438491fa05cc1f5c1aa3a4c4db3bc1723adbb551ea2395"}},
      {ModelSize::base,
       true,
       "openai/whisper-base.en",
       "911407f4214e0e1d82085af863093ec0b66f9cd6",
       {"config.json", 1937, "160c1df40a60d4ef5a6014d536fd845c33aabfd1f318458ac7f87cfe91ebbe76"},
       {"generation_config.json", 1531,
        "c5750f05d94777579e00ce26ef65e5d87c108439f90e3ac519df2587b9d5d41f"},
       {"model.safetensors", 290401888,
        "d4dd5542fd6a1d35639e21384238f3bfe6c557c849d392b5905d33ee29e71db5"}},
      {ModelSize::base,
       false,
       "openai/whisper-base",
       "e37978b90ca9030d5170a5c07aadb050351a65bb",
       {"config.json", 1983, "a153c53883a6799b6f056b4a8d1a515c9926d03994682ba88a7616618d7da0c1"},
       {"generation_config.json", 3807,
        "444b3f636d2fff89dd9ecf549e2a085b61f7ff0fa0246d4628bac6a3b8cc9ba4"},
       {"model.safetensors", 290403936,
        "07cadb9f25677c8d50df603e66a98fbd842cce45047139baeb16e6219a1e807b"}},
      {ModelSize::small,
       true,
       "openai/whisper-small.en",
       "e8727524f962ee844a7319d92be39ac1bd25655a",
       {"config.json", 1943, "3441094addfb2a31ef62ea117e95bd6e437bbad8e93d3697fe420a4a6d3603a5"},
       {"generation_config.json", 1931,
        "aad4e18c0fb1d063c5b38b4080cec3c4c8cdfff95e1de4797013470654a5a72a"},
       {"model.safetensors", 966992008,
        "6014ac49b506df900f66f4aca6b0801eed7245594ace97bcaf73e0ae5b863066"}},
      {ModelSize::small,
       false,
       "openai/whisper-small",
       "973afd24965f72e36ca33b3055d56a652f456b4d",
       {"config.json", 1967, "e6a2b489da1b5aed65a8eb8d1e7466fa867ad5643a8bc138ba708bd56b2875c4"},
       {"generation_config.json", 3868,
        "71565b8ef50d0bf7a1193ed4bbed195b94e70c18894d81bba2f1233dcec3ab53"},
       {"model.safetensors", 966995080,
        "1d7734884874f1a1513ed9aa760a4f8e97aaa02fd6d93a3a85d27b2ae9ca596b"}},
  };
  return table;
}

HubModel hubModel(const Entry& entry) {
  HubModel model{entry.repo, entry.commit, {entry.config, entry.generationConfig}};
  const std::vector<HubFile>& shared = sharedFiles(entry.english);
  model.files.insert(model.files.end(), shared.begin(), shared.end());
  model.files.push_back(entry.weights);
  return model;
}

// The catalogue's models, made once: the same object for every locale they
// serve.
const std::vector<HubModel>& hubModels() {
  static const std::vector<HubModel> all = [] {
    std::vector<HubModel> models;
    for (const Entry& entry : entries()) models.push_back(hubModel(entry));
    return models;
  }();
  return all;
}
}  // namespace

ModelSize modelSizeFromEnvironment() {
  const char* size = std::getenv("ORVANE_SPEECH_MODEL_SIZE");
  if (size && std::strcmp(size, "tiny") == 0) return ModelSize::tiny;
  if (size && std::strcmp(size, "small") == 0) return ModelSize::small;
  return ModelSize::base;
}

const std::vector<std::string>& catalogueLocales() {
  // The multilingual models' 99 languages ("jw" as its BCP 47 "jv").
  static const std::vector<std::string> locales = [] {
    std::vector<std::string> l = {
        "af", "am", "ar", "as", "az", "ba", "be", "bg", "bn", "bo", "br", "bs", "ca", "cs", "cy",
        "da", "de", "el", "en", "es", "et", "eu", "fa", "fi", "fo", "fr", "gl", "gu", "ha", "haw",
        "he", "hi", "hr", "ht", "hu", "hy", "id", "is", "it", "ja", "jv", "ka", "kk", "km", "kn",
        "ko", "la", "lb", "ln", "lo", "lt", "lv", "mg", "mi", "mk", "ml", "mn", "mr", "ms", "mt",
        "my", "ne", "nl", "nn", "no", "oc", "pa", "pl", "ps", "pt", "ro", "ru", "sa", "sd", "si",
        "sk", "sl", "sn", "so", "sq", "sr", "su", "sv", "sw", "ta", "te", "tg", "th", "tk", "tl",
        "tr", "tt", "uk", "ur", "uz", "vi", "yi", "yo", "zh"};
    std::sort(l.begin(), l.end());
    return l;
  }();
  return locales;
}

bool isCatalogued(const std::string& locale) {
  const std::vector<std::string>& locales = catalogueLocales();
  return std::binary_search(locales.begin(), locales.end(), locale);
}

std::optional<std::string> resolveLocale(const std::string& text) {
  std::optional<std::string> language = models::matchLanguage(text, catalogueLocales());
  if (language) return language;
  // Languages that the models know under a related code.
  std::optional<std::string> other = models::matchLanguage(text, {"nb", "iw", "jw"});
  if (other == "nb") return "no";
  if (other == "iw") return "he";
  if (other == "jw") return "jv";
  return std::nullopt;
}

std::string modelLanguage(const std::string& locale) { return locale == "jv" ? "jw" : locale; }

const HubModel& catalogueModel(const std::string& locale, ModelSize size) {
  const bool english = locale == "en";
  const std::vector<Entry>& table = entries();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].size == size && table[i].english == english) return hubModels()[i];
  }
  // Every size has both models; an unknown size is the default's.
  return catalogueModel(locale, ModelSize::base);
}

const std::vector<std::string>& modelFiles() {
  static const std::vector<std::string> files = {
      "config.json", "generation_config.json", "model.safetensors",       "vocab.json",
      "merges.txt",  "tokenizer.json",         "preprocessor_config.json"};
  return files;
}

}  // namespace speech::whisper
