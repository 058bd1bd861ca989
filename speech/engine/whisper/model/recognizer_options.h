// How a recogniser is built, beyond what Recognizer::load chooses: for the
// benchmarks that weigh the choices.
#pragma once

#include <memory>
#include <string>

#include "recognizer.h"

namespace speech::whisper {

struct RecognizerOptions {
  int threads = 0;  // as Recognizer::load's
  // When >= 0, a window with less than 30 s of audio is encoded with only
  // this many frames (10 ms each) of the silence after it, instead of the
  // whole 30 s.
  int shortWindowMargin = -1;
};

std::unique_ptr<Recognizer> loadRecognizer(const std::string& directory,
                                           const RecognizerOptions& options);

}  // namespace speech::whisper
