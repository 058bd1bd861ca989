// The simulated framework's call log: one JSON object per call, appended to a
// file and handed to the system as it happens, so a test can read what was
// asked even of a process that was killed.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace speech::sim {

class CallLog {
 public:
  // Logs nothing when `path` is absent. A file that cannot be opened is
  // treated the same way.
  explicit CallLog(const std::optional<std::string>& path);
  ~CallLog();
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;

  // Writes {"t": ms since construction, "call": call, "locale": locale,
  // "text": text}, the last two only when given. Any thread.
  void record(const char* call, const std::optional<std::string>& locale = std::nullopt,
              const std::optional<std::string>& text = std::nullopt);

 private:
  std::mutex mutex_;
  int fd_ = -1;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace speech::sim
