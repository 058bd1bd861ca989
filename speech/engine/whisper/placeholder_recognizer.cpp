// The recogniser of a build without the neural model: every load fails, so
// the engine reports the model as unusable.
#include "engine/whisper/model/recognizer.h"

namespace speech::whisper {

std::unique_ptr<Recognizer> Recognizer::load(const std::string&, int) {
  throw ModelError("the neural model is not built");
}

}  // namespace speech::whisper
