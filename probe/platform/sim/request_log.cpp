#include "platform/sim/request_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>

namespace focuscope::sim {

RequestLog::~RequestLog() {
  if (fd_ >= 0) ::close(fd_);
}

void RequestLog::openFile(const std::string& path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

void RequestLog::write(const LogEntry& entry, double t) {
  LogEntry timed = {{"t", t}};
  for (const auto& [key, value] : entry.items()) timed[key] = value;
  std::string line = timed.dump(-1, ' ', false, LogEntry::error_handler_t::replace) + "\n";
  if (inMemory_) memory_ += line;
  if (fd_ >= 0) {
    std::string_view rest = line;
    while (!rest.empty()) {
      ssize_t n = ::write(fd_, rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }
}

}  // namespace focuscope::sim
