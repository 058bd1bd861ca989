// Test helpers of the pocketsphinx engine: a local HTTP server and archives
// written on the fly.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace speech::ps::testing {

// Serves `body` for every path but "/missing" (404) on 127.0.0.1 at a free
// port, one connection at a time, from its own thread. With `slice` > 0 it
// sends the body `slice` bytes at a time with `pause` between slices: a slow
// server. Stops and joins in the destructor, also in the middle of a body.
class LocalHttpServer {
 public:
  explicit LocalHttpServer(std::string body, std::size_t slice = 0,
                           std::chrono::milliseconds pause = std::chrono::milliseconds(0));
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  std::string url(const std::string& path) const;

 private:
  void serve();
  void answer(int client);

  const std::string body_;
  const std::size_t slice_;
  const std::chrono::milliseconds pause_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Writes a gzip-compressed tar archive at `path` with the given
// (name, content) regular files, in order. Throws std::runtime_error.
void writeTarGz(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& files);

// The whole content of a file.
std::string readFile(const std::filesystem::path& path);

}  // namespace speech::ps::testing
