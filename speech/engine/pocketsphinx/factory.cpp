// The factory of a build whose engine is pocketsphinx.
#include "engine/pocketsphinx/model_check.h"
#include "engine/pocketsphinx/pocketsphinx_engine.h"

namespace speech {

std::shared_ptr<Engine> makeEngine() {
  return ps::PocketsphinxEngine::create(ps::storeDirectoryFromEnvironment());
}

std::optional<int> runEngineHelperIfAsked(int argc, char** argv) {
  return ps::runModelCheckIfAsked(argc, argv);
}

}  // namespace speech
