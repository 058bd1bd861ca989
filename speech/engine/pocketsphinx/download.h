// Downloading a model archive with libcurl, checking its size and SHA-256
// as the bytes arrive.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace speech::ps {

// A download or install that did not complete; what() is meant for the user.
class InstallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Shared between the thread that downloads and the threads that watch or
// cancel it.
struct DownloadState {
  std::atomic<std::int64_t> receivedBytes{0};
  std::atomic<bool> cancelled{false};
};

// Fetches `url` (file, http or https; redirects only to http or https) into
// `target`, which it creates or truncates. Returns once the whole body is
// written and it has exactly `size` bytes whose SHA-256 is `sha256` (lower
// case hex). Throws InstallError when the transfer fails, is cancelled
// through `state`, or the bytes differ; `target` may then hold a part,
// which the caller removes. The calling thread blocks; cancellation takes
// effect within about a second.
void downloadArchive(const std::string& url, std::int64_t size, const std::string& sha256,
                     const std::filesystem::path& target, DownloadState& state);

// The lower-case hex SHA-256 of `bytes` (for tests and catalogues).
std::string sha256Hex(const std::string& bytes);

}  // namespace speech::ps
