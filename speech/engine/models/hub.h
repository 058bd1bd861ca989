// Models from the model hub: a repository's files at a pinned commit,
// downloaded into the store with resumes, checked file by file, and put in
// place whole.
//
// In the store a hub model is the directory `<store>/models/<owner>--<name>`
// holding the repository's files by their names. Its download gathers in
// `<store>/models/.partial-<owner>--<name>-<commit>`, which outlives a
// cancelled or cut download so that the next install continues it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/models/download.h"

namespace speech::models {

struct HubFile {
  std::string name;  // path in the repository, e.g. "model.safetensors"
  std::int64_t size = 0;
  std::string sha256;  // lower-case hex
};

struct HubModel {
  std::string repo;    // "openai/whisper-tiny.en"
  std::string commit;  // 40 hex digits
  std::vector<HubFile> files;

  std::int64_t totalSize() const;
  // The directory's name in the store: "openai--whisper-tiny.en".
  std::string directoryName() const;
};

// The hub's address: $HF_ENDPOINT without its trailing slashes when set and
// not empty (a mirror), else "https://huggingface.co". Reads the
// environment.
std::string hubEndpoint();

// `<endpoint>/<repo>/resolve/<commit>/<file>`.
std::string hubFileUrl(const std::string& endpoint, const HubModel& model, const HubFile& file);

// True when `dir` holds each of `names` as a regular file (a link counts by
// its target).
bool hasFiles(const std::filesystem::path& dir, const std::vector<std::string>& names);

// Installs `model` from `endpoint` as `<store>/models/<directoryName>`
// (replacing a directory there that lacks some of the files): each file
// downloaded into the partial directory, continuing what an earlier attempt
// left there, and checked for its size and SHA-256; then the partial
// directory renamed into place in one step. `state.receivedBytes` counts the
// bytes of the whole model (total: totalSize()). Installs of one model from
// several processes take turns (a later one that finds the model in place
// succeeds at once). Throws InstallError when a step fails or `state` is
// cancelled; what arrived stays in the partial directory. Blocks.
void installHubModel(const HubModel& model, const std::string& endpoint,
                     const std::filesystem::path& store, DownloadState& state);

// Partial downloads untouched this long are given up: the space they hold
// goes back to the user.
inline constexpr std::chrono::hours kPartialLifetime{24 * 30};

// Removes the partial directories in `<store>/models` whose newest file is
// older than `lifetime`, unless an install of their model runs. Creates
// nothing and reports nothing.
void sweepStalePartials(const std::filesystem::path& store,
                        std::chrono::hours lifetime = kPartialLifetime) noexcept;

}  // namespace speech::models
