// The installation request of the pocketsphinx engine: one catalogue model,
// with byte progress and cancellation.
#pragma once

#include <filesystem>
#include <memory>

#include "engine/engine.h"
#include "engine/pocketsphinx/catalogue.h"

namespace speech::ps {

class PocketsphinxEngine;

// A request whose progress counts the archive's bytes (total: the
// catalogue's size) and whose downloadAndInstall installs `entry` into
// `store`, throwing EngineError with the installer's description on failure
// or cancellation. The engine reports the locale as downloading meanwhile.
std::unique_ptr<InstallationRequest> makeInstallRequest(std::shared_ptr<PocketsphinxEngine> engine,
                                                        CatalogueEntry entry,
                                                        std::filesystem::path store);

}  // namespace speech::ps
