#include "read_loop.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace speech {

std::optional<Request> acceptLine(std::string_view line) {
  if (line.size() > kMaxLineBytes) return std::nullopt;
  std::optional<Request> request = decodeRequest(line);
  if (!request) return std::nullopt;
  if (request->id.empty() || request->id.size() > kMaxIdBytes) return std::nullopt;
  if (request->languages && request->languages->size() > kMaxLanguages) return std::nullopt;
  return request;
}

ReadEnd readRequests(int fd, const std::function<void(Request&&)>& handler) {
  constexpr std::size_t kChunk = 65536;
  // Bytes read but not yet taken as lines live in buffer[start, size); the
  // consumed front is dropped in one move once it outgrows what is left, so
  // a long stream of small lines is not copied line by line.
  std::string buffer;
  std::size_t start = 0;
  std::size_t scanned = 0;  // bytes after `start` known to hold no line feed
  for (;;) {
    if (start > 0 && start >= buffer.size() - start) {
      buffer.erase(0, start);
      start = 0;
    }
    std::size_t old = buffer.size();
    buffer.resize(old + kChunk);
    ssize_t n = ::read(fd, buffer.data() + old, kChunk);
    while (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (errno != EINTR) {
        // A parent may hand over a non-blocking descriptor: wait for input.
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, -1);
      }
      n = ::read(fd, buffer.data() + old, kChunk);
    }
    if (n <= 0) return ReadEnd::endOfInput;
    buffer.resize(old + static_cast<std::size_t>(n));

    for (;;) {
      const char* from = buffer.data() + start + scanned;
      const void* lf = std::memchr(from, '\n', buffer.size() - start - scanned);
      if (!lf) {
        scanned = buffer.size() - start;
        break;
      }
      std::size_t end = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer.data());
      std::optional<Request> request =
          acceptLine(std::string_view(buffer).substr(start, end - start));
      if (!request) return ReadEnd::violation;
      start = end + 1;
      scanned = 0;
      handler(std::move(*request));
    }
    if (buffer.size() - start > kMaxUnterminatedBytes) return ReadEnd::violation;
  }
}

}  // namespace speech
