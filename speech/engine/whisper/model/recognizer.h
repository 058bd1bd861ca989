// A Whisper-family speech recogniser: the model read from a directory in the
// model hub's layout, and transcription of 16 kHz mono samples into timed
// segments.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace speech::whisper {

// A failure to load or run the model; what() is meant for the user.
class ModelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One finished piece of text, with its times in seconds from the start of
// the audio.
struct Segment {
  double start = 0;
  double end = 0;
  std::string text;  // as the model writes it (capitals, punctuation), trimmed
};

class Recognizer {
 public:
  virtual ~Recognizer() = default;

  // Reads the model in `directory` (config.json, generation_config.json,
  // model.safetensors, vocab.json, merges.txt, tokenizer.json,
  // preprocessor_config.json as the hub lays them out). `threads` is the
  // number of arithmetic threads (0: the library's default). Throws
  // ModelError.
  static std::unique_ptr<Recognizer> load(const std::string& directory, int threads);

  // Whether the model is English-only (an ".en" model).
  virtual bool englishOnly() const = 0;
  // The ISO 639-1 codes (and the few longer ones) the model can be asked
  // for, e.g. "en", "de", "pt", "zh".
  virtual std::vector<std::string> languages() const = 0;

  // Transcribes `samples` (16 kHz mono, any length up to 1800 s) in
  // `language` (one of languages()); never detects the language. Calls
  // `onSegment` once per finished segment, in order. Silence and noise give
  // no segment. Returns early, within 100 ms, once `stop` is requested
  // (segments already delivered stay delivered). Deterministic: the same
  // samples give the same segments. Throws ModelError. One call at a time
  // per recogniser.
  virtual void transcribe(const std::vector<float>& samples, const std::string& language,
                          std::stop_token stop,
                          const std::function<void(const Segment&)>& onSegment) = 0;
};

}  // namespace speech::whisper
