// A pocketsphinx decoder for one model, and the splitting of a stream of
// 16 kHz samples into utterances the way the library's own command-line tool
// does it (an utterance ends where the voice activity detector hears speech
// stop).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/pocketsphinx/model_store.h"

typedef struct ps_decoder_s ps_decoder_t;

namespace speech::ps {

// Turns the library's logging off for the whole process; the library writes
// to standard error otherwise. Call before the first decoder is made.
void silenceLibraryLogging();

// A loaded model with its search (language model or grammar). Not
// thread-safe: one stream at a time.
class Decoder {
 public:
  // Loads `model` (about half a second for a large language model). Throws
  // std::runtime_error when the library refuses the model.
  explicit Decoder(const Model& model);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Starts a stream from the same state whatever streams came before (noise
  // estimate, voice detector), its cepstral mean taken from the voiced
  // frames of `opening`, the first seconds of the stream's samples (the
  // model's initial mean when they hold none), so that the result depends on
  // the audio alone. The caller then feeds `opening` and what follows it.
  // `onUtterance` receives the hypothesis of each decoded utterance
  // (possibly empty) as it ends. Throws std::runtime_error.
  void begin(std::function<void(std::string)> onUtterance,
             const std::vector<std::int16_t>& opening);
  // Decodes the next samples. Throws std::runtime_error.
  void feed(const std::int16_t* samples, std::size_t count);
  // Ends the stream, delivering the last utterance unless `discard`.
  void end(bool discard);
  // Decodes a second of synthetic voiced sound in short utterances, each
  // ended with its hypothesis, and drops the results: the first searches
  // after loading page in and set up what they reach of the models and grow
  // the search's tables, which would otherwise slow the first transcription.
  // Stops at the next block once `keepGoing` returns false (ending at most
  // one short utterance). Leaves no state a later stream sees (see begin).
  // Throws std::runtime_error.
  void warmUp(const std::function<bool()>& keepGoing);

 private:
  void processBlock(const std::int16_t* samples, std::size_t n);
  void finishUtterance(bool deliver);
  void setNormalisation(const std::vector<std::int16_t>& opening);

  ps_decoder_t* decoder_ = nullptr;
  std::function<void(std::string)> onUtterance_;
  bool inStream_ = false;
  bool heardSpeech_ = false;
  std::vector<std::int16_t> pending_;  // fewer samples than one block
  std::vector<float> initialMean_;     // cepstral mean right after loading
};

}  // namespace speech::ps
