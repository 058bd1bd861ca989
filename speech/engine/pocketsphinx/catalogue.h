// The model catalogue: `<store>/catalogue.json` lists the models that can be
// installed, one per locale:
//   {"models": [{"locale": "de-DE", "url": "https://host/de-DE.tar.gz",
//                "size": 123456, "sha256": "<64 hex digits>",
//                "unpackedSize": 234567}]}
// The archive (tar or zip, see unpack.h) holds the model directory's files,
// at its root or inside one top-level directory. "unpackedSize" is optional:
// the most bytes the archive's files may hold once unpacked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace speech::ps {

struct CatalogueEntry {
  std::string locale;
  std::string url;                // file://, http:// or https://
  std::int64_t size = 0;          // bytes of the archive
  std::string sha256;             // lower-case hex
  std::int64_t unpackedSize = 0;  // bytes of the files once unpacked; 0 when not given
};

// The most bytes an archive may unpack to: its "unpackedSize", else this
// many times its size (model files compress about threefold), at least
// kMinUnpackLimit.
inline constexpr std::int64_t kUnpackSizeFactor = 10;
inline constexpr std::int64_t kMinUnpackLimit = 16 * 1024 * 1024;
std::int64_t unpackLimit(const CatalogueEntry& entry);

// Parses catalogue text. Entries with a missing or mistyped member, an
// unsafe locale name, a size below 1, an "unpackedSize" that is present but
// not a positive integer, a checksum that is not 64 hex digits
// or a URL of another scheme are left out; a later entry for the same locale
// replaces an earlier one. Malformed text gives an empty catalogue.
std::map<std::string, CatalogueEntry> parseCatalogue(const std::string& text);

// Reads `<store>/catalogue.json`; empty when it is missing or malformed.
std::map<std::string, CatalogueEntry> readCatalogue(const std::filesystem::path& store);

}  // namespace speech::ps
