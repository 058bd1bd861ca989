// Installing one catalogue model into the store: download, verify, unpack
// into a scratch directory beside the store's models, and rename into
// place, so that the model appears whole or not at all.
#pragma once

#include <filesystem>

#include "engine/pocketsphinx/catalogue.h"
#include "engine/models/download.h"

namespace speech::ps {

using models::downloadArchive;
using models::DownloadState;
using models::InstallError;
using models::sha256Hex;

// Installs `entry` as `<store>/models/<locale>`, replacing an unusable
// directory there, and working in the store's canonical path. Needs the
// archive to hold a usable model whose manifest names the entry's locale
// (at the archive's root or in its one top-level directory) by paths inside
// the model only, and whose files are all regular (no link leads out).
// Installs of one locale from several processes take turns for the final
// check and rename; one that finds the locale installed meanwhile keeps
// that model and succeeds. Throws InstallError when any step fails or
// `state` is cancelled before the rename; everything made on the way is
// removed then. Blocks the calling thread.
void installModel(const CatalogueEntry& entry, const std::filesystem::path& store,
                  DownloadState& state);

// Removes the scratch directories that installs of ended processes left in
// the store (a process killed while installing). Never one of a live
// install: each is locked before it gets the name this looks for. Creates
// nothing and reports nothing.
void sweepAbandonedInstalls(const std::filesystem::path& store) noexcept;

}  // namespace speech::ps
