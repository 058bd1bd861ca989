// The model store: where models, the catalogue and the reservations of this
// program live on disk, and which models there are usable.
//
// A model is a directory holding "manifest.json", e.g.
//   {"locale": "en-US", "acousticModel": "en-us", "dictionary": "en.dict",
//    "languageModel": "en.lm.bin"}        (or "grammar": "sentences.gram")
// Paths are relative to the model directory or absolute. A store model lives
// in <store>/models/<locale>/ and counts only when its manifest names that
// same locale. A downloaded model may name only paths inside its directory.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "engine/models/store.h"

namespace speech::ps {

using models::isSafeLocaleName;
using models::makeStoreDirectory;
using models::storeDirectoryFromEnvironment;

// The files of one model, resolved to absolute paths. Exactly one of
// languageModel and grammar is set.
struct Model {
  std::string locale;
  std::filesystem::path acousticModel;
  std::filesystem::path dictionary;
  std::optional<std::filesystem::path> languageModel;
  std::optional<std::filesystem::path> grammar;
  // The directory of the manifest (empty for the system model), and whether
  // every path the manifest names is relative and free of "..".
  std::filesystem::path directory;
  bool innerPathsOnly = false;
};

// Reads `<dir>/manifest.json`. Returns the model with its paths resolved
// against `dir`, or absent when the manifest is missing or malformed (not an
// object, a member of the wrong type, neither or both of languageModel and
// grammar).
std::optional<Model> readManifest(const std::filesystem::path& dir);

// True when every file the model names exists: the acoustic model directory
// with its "mdef", the dictionary, the language model or grammar.
bool isUsable(const Model& model);

// Checks, before the decoder opens them, that every file of `model` it
// reads is a regular file (a symlink counts by its target, so a link to a
// device or FIFO is refused) and that the acoustic model is a directory;
// files named by a path inside the model's directory must also stay inside
// it once links are resolved. Throws std::runtime_error naming the file.
void checkModelFiles(const Model& model);

// The Debian package's en-US model, when it is installed and usable.
std::optional<Model> systemModel();

// The usable models by locale: those of `<store>/models` (when a store is
// given), then the system's en-US model unless the store has one for en-US.
std::map<std::string, Model> usableModels(const std::optional<std::filesystem::path>& store);

}  // namespace speech::ps
