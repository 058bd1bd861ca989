// The simulated desktop's request log: one JSON object per line, its time
// ("t", milliseconds since the desktop started) first, then the entry's own
// members in their order. Written to a file (appended), kept in memory for
// tests, both or neither.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace focuscope::sim {

// Ordered: entries keep their members in the order given.
using LogEntry = nlohmann::ordered_json;

class RequestLog {
 public:
  RequestLog() = default;
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  // Appends to the file at `path`, created when missing; a file that cannot
  // be opened gets nothing.
  void openFile(const std::string& path);
  void keepInMemory() { inMemory_ = true; }

  // Whether entries go anywhere: callers build entries only when they do.
  bool on() const { return fd_ >= 0 || inMemory_; }
  void write(const LogEntry& entry, double t);
  // The lines kept in memory so far.
  const std::string& memory() const { return memory_; }

 private:
  int fd_ = -1;
  bool inMemory_ = false;
  std::string memory_;
};

}  // namespace focuscope::sim
