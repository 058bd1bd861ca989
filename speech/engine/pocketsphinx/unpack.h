// Unpacking a model archive with libarchive.
#pragma once

#include <atomic>
#include <filesystem>

namespace speech::ps {

// Extracts every entry of the archive `archive` (any format and compression
// libarchive reads) below the existing directory `into`. Refuses entries
// that would land outside it (absolute paths, "..", links leading out) and
// device files. Throws InstallError (download.h) with libarchive's
// description on a damaged or refused archive, and when `cancelled` turns
// true between entries; `into` may then hold a part, which the caller
// removes.
void unpackArchive(const std::filesystem::path& archive, const std::filesystem::path& into,
                   const std::atomic<bool>& cancelled);

}  // namespace speech::ps
