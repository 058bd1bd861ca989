// The analyzer of the pocketsphinx engine: feeds a file through the audio
// converter into the locale's decoder and hands out one result per decoded
// utterance.
#pragma once

#include <memory>
#include <string>

#include "engine/engine.h"

namespace speech::ps {

class PocketsphinxEngine;

// An analyzer for `locale`; the model loads in prepareToAnalyze (once per
// process, through the engine). Each result's text starts with a space so
// that joined results read as words; the service trims the ends.
std::shared_ptr<Analyzer> makePocketsphinxAnalyzer(std::shared_ptr<PocketsphinxEngine> engine,
                                                   std::string locale);

}  // namespace speech::ps
