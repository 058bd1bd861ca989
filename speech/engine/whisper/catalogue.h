// The built-in catalogue of the whisper engine: for each supported language
// the hub repository of its model, pinned to a commit, with each file's size
// and SHA-256. English has an English-only model; every other language
// shares one multilingual model, installed once for all of them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/models/hub.h"

namespace speech::whisper {

// The model sizes of the catalogue, smallest first.
enum class ModelSize { tiny, base, small };

// The size that $ORVANE_SPEECH_MODEL_SIZE names ("tiny", "base" or
// "small"), else the default: base. Reads the environment.
ModelSize modelSizeFromEnvironment();

// The supported locales: the languages of the multilingual models as
// BCP 47 language subtags ("en", "de", "pt", "zh", "haw", ...), sorted.
const std::vector<std::string>& catalogueLocales();

// True when `locale` is one of catalogueLocales() (exactly, not resolved).
bool isCatalogued(const std::string& locale);

// The supported locale that `text` stands for: the locale itself, else its
// language ("en-GB" and "en_US" mean "en", "pt-BR" "pt", "zh-Hans" and
// "zh-TW" "zh"; "nb" means "no"). Absent for a language without a model or
// a text that is no locale.
std::optional<std::string> resolveLocale(const std::string& text);

// The language code that the model takes for a supported locale (the same
// but for "jv", which the model calls "jw").
std::string modelLanguage(const std::string& locale);

// The hub model that serves `locale` at `size`: English-only for "en",
// else the multilingual one.
const models::HubModel& catalogueModel(const std::string& locale, ModelSize size);

// The files a model directory must hold to count as installed.
const std::vector<std::string>& modelFiles();

}  // namespace speech::whisper
