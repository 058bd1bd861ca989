// The model store's directory: where the models, the catalogue and the
// reservations of this program live on disk.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace speech::models {

// The store directory: $XDG_DATA_HOME/orvane-speech, or
// $HOME/.local/share/orvane-speech when XDG_DATA_HOME is unset, empty or
// relative; absent when neither gives an absolute directory. Reads the
// environment; call before other threads change it.
std::optional<std::filesystem::path> storeDirectoryFromEnvironment();

// Makes the store directory and its missing parents, but never the home:
// for a store ending in ".local/share/orvane-speech" the directory above
// ".local" (the home) must exist, else the parent of the store's parent
// (the directory above XDG_DATA_HOME). The directories made between there
// and the store's parent (the data directory) get mode 0700, as the XDG
// base directory rule says. Returns the store's canonical path (no symlink
// in it). Throws std::runtime_error with a description for the user when
// the store cannot be made.
std::filesystem::path makeStoreDirectory(const std::filesystem::path& store);

// True for a locale text that can safely name a directory: letters, digits
// and hyphens, 1 to 35 characters, not starting with a hyphen.
bool isSafeLocaleName(const std::string& locale);

}  // namespace speech::models
