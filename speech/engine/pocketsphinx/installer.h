// Installing one catalogue model into the store: download, verify, unpack
// into a temporary directory beside the store's models, and rename into
// place, so that the model appears whole or not at all.
#pragma once

#include <filesystem>

#include "engine/pocketsphinx/catalogue.h"
#include "engine/pocketsphinx/download.h"

namespace speech::ps {

// Installs `entry` as `<store>/models/<locale>`, replacing an unusable
// directory there. Needs the archive to hold a usable model whose manifest
// names the entry's locale (at the archive's root or in its one top-level
// directory). Throws InstallError when any step fails or `state` is
// cancelled before the rename; everything made on the way is removed then.
// Blocks the calling thread.
void installModel(const CatalogueEntry& entry, const std::filesystem::path& store, DownloadState& state);

}  // namespace speech::ps
