// Downloading model files with libcurl, checking their size and SHA-256 as
// the bytes arrive.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace speech::models {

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

// The longest a download of `size` bytes may take: kDeadlineBase plus one
// second for every kDeadlineBytesPerSecond bytes (a 50 MB model: about 17
// minutes).
inline constexpr std::chrono::seconds kDeadlineBase{300};
inline constexpr std::int64_t kDeadlineBytesPerSecond = 64 * 1024;
std::chrono::seconds downloadDeadline(std::int64_t size);

// Fetches `url` (file, http or https; an http download redirects to http or
// https, an https one only to https) into
// `target`, which it creates or truncates. A file URL must name a regular
// file (links are followed); anything else (a FIFO, a device, a directory)
// is refused at once. Returns once the whole body is
// written and it has exactly `size` bytes whose SHA-256 is `sha256` (lower
// case hex). Throws InstallError when the transfer fails, is cancelled
// through `state`, or the bytes differ; `target` may then hold a part,
// which the caller removes. The calling thread blocks; cancellation takes
// effect within about a second. Fails when no byte arrives for a minute, or
// past downloadDeadline(size).
void downloadArchive(const std::string& url, std::int64_t size, const std::string& sha256,
                     const std::filesystem::path& target, DownloadState& state);

// Fetches an http or https `url` into `partial`, continuing after the bytes
// it already holds (a download cut short earlier) with a Range request; a
// server that answers the whole body instead starts the file again. Before
// the request the bytes already there are read through the checksum, and
// `partial` is used as it is when it is whole. `before` bytes of the model
// count as received ahead of this file: `state.receivedBytes` is `before`
// plus this file's bytes. Returns once `partial` holds exactly `size` bytes
// whose SHA-256 is `sha256`; a whole file that does not match is fetched
// afresh once. Throws InstallError when cancelled (checked between blocks),
// when the transfer fails (both keep `partial` for a later resume), and
// when the server's bytes are too many or do not match (`partial` is then
// removed). Redirects and deadlines as downloadArchive.
void downloadResuming(const std::string& url, std::int64_t size, const std::string& sha256,
                      const std::filesystem::path& partial, std::int64_t before,
                      DownloadState& state);

// The lower-case hex SHA-256 of `bytes` (for tests and catalogues).
std::string sha256Hex(const std::string& bytes);

}  // namespace speech::models
