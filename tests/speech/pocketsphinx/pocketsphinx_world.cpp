#include "pocketsphinx_world.h"

#include <stdlib.h>

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace pstest {
namespace fs = std::filesystem;
namespace {

const fs::path kDebianModel = "/usr/share/pocketsphinx/model/en-us";

bool onPath(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

const std::vector<std::string> kSentences = {"open the door", "close the window",
                                             "turn on the light", "what time is it"};

PocketsphinxWorld::PocketsphinxWorld() {
  std::string pattern = (fs::temp_directory_path() / "pocketsphinx-world-XXXXXX").string();
  dir_ = mkdtemp(pattern.data());
  if (!fs::exists(kDebianModel / "en-us" / "mdef"))
    missing_ = "pocketsphinx-en-us is not installed";
  if (!onPath("espeak-ng") || !onPath("sox")) missing_ = "espeak-ng or sox is not installed";
  const fs::path model = store() / "models" / "en-US";
  fs::create_directories(model);
  std::ofstream(model / "manifest.json") << manifest("en-US");
  std::ofstream(model / "sentences.gram") << grammar();
}

PocketsphinxWorld::~PocketsphinxWorld() {
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::map<std::string, std::string> PocketsphinxWorld::env() const {
  return {{"XDG_DATA_HOME", (dir_ / "xdg").string()}};
}

std::string PocketsphinxWorld::manifest(const std::string& locale) {
  return json{{"locale", locale},
              {"acousticModel", (kDebianModel / "en-us").string()},
              {"dictionary", (kDebianModel / "cmudict-en-us.dict").string()},
              {"grammar", "sentences.gram"}}
      .dump();
}

std::string PocketsphinxWorld::grammar() {
  std::string text = "#JSGF V1.0;\ngrammar sentences;\npublic <sentence> = ";
  for (std::size_t i = 0; i < kSentences.size(); ++i) text += (i ? " | " : "") + kSentences[i];
  return text + ";\n";
}

std::string PocketsphinxWorld::speak(const std::string& sentence, int rate, int channels,
                                     const std::string& name) const {
  const fs::path voice = dir_ / (name + ".voice.wav");
  const fs::path out = dir_ / name;
  const std::string command = "espeak-ng -w '" + voice.string() + "' '" + sentence + "' && sox '" +
                              voice.string() + "' -r " + std::to_string(rate) + " -c " +
                              std::to_string(channels) + " -b 16 '" + out.string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make speech: " + command);
  return out.string();
}

std::string PocketsphinxWorld::speakTwo(const std::string& first, const std::string& second,
                                        const std::string& name) const {
  const std::string a = speak(first, 16000, 1, name + ".1.wav");
  const std::string b = speak(second, 16000, 1, name + ".2.wav");
  const fs::path padded = dir_ / (name + ".1p.wav");
  const fs::path out = dir_ / name;
  const std::string command = "sox '" + a + "' '" + padded.string() + "' pad 0 1.5 && sox '" +
                              padded.string() + "' '" + b + "' '" + out.string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make speech: " + command);
  return out.string();
}

namespace {

using speech::models::testing::ArchiveEntry;

std::string innerManifest(const std::string& locale) {
  return json{{"locale", locale},
              {"acousticModel", "acoustic"},
              {"dictionary", "words.dict"},
              {"grammar", "sentences.gram"}}
      .dump();
}

// The lines of the Debian dictionary for the words of the sentences.
std::string sentenceDictionary() {
  std::set<std::string> words;
  for (const std::string& sentence : kSentences) {
    std::istringstream in(sentence);
    for (std::string word; in >> word;) words.insert(word);
  }
  std::ifstream in(kDebianModel / "cmudict-en-us.dict");
  std::string text;
  for (std::string line; std::getline(in, line);) {
    std::string head = line.substr(0, line.find(' '));
    head = head.substr(0, head.find('('));
    if (words.contains(head)) text += line + "\n";
  }
  return text;
}

}  // namespace

std::vector<ArchiveEntry> PocketsphinxWorld::modelEntries(const std::string& locale,
                                                          const std::string& top) {
  std::vector<ArchiveEntry> entries = {
      {ArchiveEntry::Kind::file, top + "/manifest.json", innerManifest(locale), 0},
      {ArchiveEntry::Kind::file, top + "/sentences.gram", grammar(), 0},
      {ArchiveEntry::Kind::file, top + "/words.dict", sentenceDictionary(), 0}};
  for (const auto& file : fs::directory_iterator(kDebianModel / "en-us")) {
    entries.push_back({ArchiveEntry::Kind::file,
                       top + "/acoustic/" + file.path().filename().string(),
                       speech::models::testing::readFile(file.path()), 0});
  }
  return entries;
}

std::vector<ArchiveEntry> PocketsphinxWorld::placeholderEntries(const std::string& locale,
                                                                const std::string& top) {
  return {{ArchiveEntry::Kind::file, top + "/manifest.json", innerManifest(locale), 0},
          {ArchiveEntry::Kind::file, top + "/sentences.gram", grammar(), 0},
          {ArchiveEntry::Kind::file, top + "/words.dict", "open OW P AH N\n", 0},
          {ArchiveEntry::Kind::file, top + "/acoustic/mdef", "placeholder", 0}};
}

void PocketsphinxWorld::catalogue(const json& models) const {
  std::ofstream(store() / "catalogue.json") << json{{"models", models}}.dump();
}

}  // namespace pstest
