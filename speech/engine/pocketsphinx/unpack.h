// Unpacking a model archive with libarchive.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "engine/models/download.h"

namespace speech::ps {

using models::InstallError;

// The most entries an archive may hold, counting the directories that its
// names imply without entries of their own, and the most levels a name may
// have ("m/acoustic/mdef" has three). A model has a few dozen files.
inline constexpr std::size_t kMaxArchiveEntries = 10000;
inline constexpr std::size_t kMaxArchiveDepth = 32;

// Extracts the archive `archive` (tar or zip, uncompressed or compressed
// with gzip, xz, bzip2 or zstd, all read by libarchive itself) below the
// existing directory `into`, which must be a canonical path (no symlink in
// it). Refuses symlinks, devices, FIFOs and sockets, absolute names, ".."
// anywhere, and hard links to anything but an earlier file of the same
// archive, more than kMaxArchiveEntries entries and names deeper than
// kMaxArchiveDepth. Stops once the files' bytes would pass `maxBytes`. Throws
// InstallError (download.h) with a description on a damaged or refused
// archive, past the limit, and when `cancelled` turns true (checked between
// entries and between data blocks); `into` may then hold a part, which the
// caller removes.
void unpackArchive(const std::filesystem::path& archive, const std::filesystem::path& into,
                   std::int64_t maxBytes, const std::atomic<bool>& cancelled);

}  // namespace speech::ps
