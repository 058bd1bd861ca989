// A world for the pocketsphinx engine's end-to-end tests: a temporary
// XDG_DATA_HOME whose model store holds an en-US test model (the Debian
// package's acoustic model and dictionary with a grammar of a few
// sentences), and speech of those sentences made by espeak-ng and sox.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/models/testing/http_server.h"

namespace pstest {

using nlohmann::json;

// The sentences of the test grammar.
extern const std::vector<std::string> kSentences;

class PocketsphinxWorld {
 public:
  PocketsphinxWorld();
  ~PocketsphinxWorld();
  PocketsphinxWorld(const PocketsphinxWorld&) = delete;
  PocketsphinxWorld& operator=(const PocketsphinxWorld&) = delete;

  // Empty when the world can be built here; else why not (a missing
  // package), for GTEST_SKIP.
  const std::string& missing() const { return missing_; }
  std::map<std::string, std::string> env() const;
  std::filesystem::path dir() const { return dir_; }
  std::filesystem::path store() const { return dir_ / "xdg" / "orvane-speech"; }

  // The manifest of a model in `locale` over the Debian acoustic model and
  // dictionary, with the grammar named "sentences.gram" beside it.
  static std::string manifest(const std::string& locale);
  static std::string grammar();
  // Writes `sentence` spoken by espeak-ng at `rate` hertz with `channels`
  // channels into a WAV file of the world; returns its path.
  std::string speak(const std::string& sentence, int rate, int channels,
                    const std::string& name) const;
  // Writes two sentences with 1.5 s of silence between them, 16 kHz mono.
  std::string speakTwo(const std::string& first, const std::string& second,
                       const std::string& name) const;
  // The entries of an archive holding a model of `locale` in the directory
  // `top`, named by paths inside it: the Debian acoustic model, a
  // dictionary of the grammar's words and the grammar.
  static std::vector<speech::models::testing::ArchiveEntry> modelEntries(const std::string& locale,
                                                                         const std::string& top);
  // The same shape with placeholder files: the installer accepts it, no
  // decoder could load it.
  static std::vector<speech::models::testing::ArchiveEntry> placeholderEntries(
      const std::string& locale, const std::string& top);
  // Writes the catalogue of the store.
  void catalogue(const json& models) const;

 private:
  std::filesystem::path dir_;
  std::string missing_;
};

}  // namespace pstest
