// The factory of a build whose engine is whisper.
#include "engine/models/store.h"
#include "engine/whisper/whisper_engine.h"

namespace speech {

std::shared_ptr<Engine> makeEngine() {
  return whisper::WhisperEngine::create(models::storeDirectoryFromEnvironment(),
                                        whisper::modelSizeFromEnvironment());
}

std::optional<int> runEngineHelperIfAsked(int, char**) { return std::nullopt; }

}  // namespace speech
