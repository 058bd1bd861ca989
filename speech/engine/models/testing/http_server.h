// Test helpers of the pocketsphinx engine: a local HTTP server and archives
// written on the fly.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace speech::models::testing {

// Serves `body` for every path but "/missing" (404) on 127.0.0.1 at a free
// port, one connection at a time, from its own thread. With `slice` > 0 it
// sends the body `slice` bytes at a time with `pause` between slices: a slow
// server. Stops and joins in the destructor, also in the middle of a body.
class LocalHttpServer {
 public:
  explicit LocalHttpServer(std::string body, std::size_t slice = 0,
                           std::chrono::milliseconds pause = std::chrono::milliseconds(0));
  // Serves each path's bytes (404 for any other path), honouring a request's
  // "Range: bytes=N-" with a 206 answer (416 when N is past the end) unless
  // `honourRanges` is false.
  explicit LocalHttpServer(std::map<std::string, std::string> files, bool honourRanges = true,
                           std::size_t slice = 0,
                           std::chrono::milliseconds pause = std::chrono::milliseconds(0));
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  std::string url(const std::string& path) const;
  // "http://127.0.0.1:<port>", as a mirror's address.
  std::string origin() const { return url(""); }

  // The next answer ends the connection after `bytes` bytes of its body
  // (its Content-Length promising all of them): a connection lost midway.
  void cutNextAnswerAfter(std::int64_t bytes) { cutAfter_ = bytes; }
  // Each request so far as "<path> <first byte asked>", e.g. "/m/a 0".
  std::vector<std::string> requests() const;

 private:
  LocalHttpServer(std::string body, std::map<std::string, std::string> files, bool byPath,
                  bool honourRanges, std::size_t slice, std::chrono::milliseconds pause);
  void serve();
  void answer(int client);

  const std::string body_;
  const std::map<std::string, std::string> files_;
  const bool byPath_ = false;
  const bool honourRanges_ = true;
  const std::size_t slice_;
  const std::chrono::milliseconds pause_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::int64_t> cutAfter_{-1};
  mutable std::mutex logMutex_;
  std::vector<std::string> log_;
  std::thread thread_;
};

// Writes a gzip-compressed tar archive at `path` with the given
// (name, content) regular files, in order. Throws std::runtime_error.
void writeTarGz(const std::filesystem::path& path,
                const std::vector<std::pair<std::string, std::string>>& files);

// One entry of an archive written by writeArchive.
struct ArchiveEntry {
  enum class Kind { file, directory, symlink, hardlink, zeros, fifo };
  Kind kind = Kind::file;
  std::string name;
  std::string content;     // a file's bytes, or a link's target
  std::int64_t zeros = 0;  // for Kind::zeros: a file of this many zero bytes
};

// The container and compression of an archive.
enum class ArchiveFormat { tarGz, tarXz, tarBz2, tarZst, tarLz4, zip, sevenZip, cpio };

// Writes an archive of `entries`, in order, at `path`. Throws
// std::runtime_error.
void writeArchive(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries,
                  ArchiveFormat format = ArchiveFormat::tarGz);

// Writes a gzip-compressed tar archive whose one file `name` holds `size`
// zero bytes (a multiple of 64 MiB, less 1024), in well under a second for
// any size: the compressed stream repeats one gzip member of 64 MiB of
// zeros. Throws std::runtime_error.
void writeZeroBomb(const std::filesystem::path& path, const std::string& name, std::int64_t size);

// The whole content of a file.
std::string readFile(const std::filesystem::path& path);

}  // namespace speech::models::testing
