// The one writer of standard output: every reply of the process goes through
// it, one whole line per write loop, so replies sent from several threads
// never interleave within a line.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string_view>

#include "protocol.h"

namespace speech {

// Longest encoded reply that is written; longer ones are withheld.
inline constexpr std::size_t kMaxReplyBytes = 1048576;

class Output {
 public:
  // Writes to `fd` (standard output in the program; a pipe in tests).
  explicit Output(int fd);

  // Encodes the reply and writes it with a line feed, all bytes before it
  // returns, with no buffering in between. A result or error reply whose
  // encoding is longer than kMaxReplyBytes is replaced by the error reply
  // "OUTPUT_TOO_LARGE" with the same id; such an event reply is left out. A
  // reply that cannot be encoded (a number that is not finite) is dropped
  // without a trace, as is every reply after a failed write (the parent has
  // closed its end) or after close(). Never reports a failure. Any thread.
  void send(const Response& response);

  // Stops all writing for good, waiting for a write under way to finish, so
  // that the process can end without leaving half a line; but not past
  // `deadline` (a parent that reads nothing more would hold the process for
  // ever): false when a write was still under way then. Any thread.
  bool close(std::chrono::steady_clock::time_point deadline);

 private:
  void sendLine(std::string_view line);

  int fd_;
  // One write at a time, outside the mutex so that close() can stop waiting
  // for it; `idle_` is notified when a write ends.
  std::mutex mutex_;
  std::condition_variable idle_;
  bool writing_ = false;
  bool open_ = true;  // false after a failed write or close()
};

}  // namespace speech
