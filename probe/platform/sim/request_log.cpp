#include "platform/sim/request_log.h"

#include <fcntl.h>
#include <unistd.h>

#include "write_all.h"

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
  if (fd_ >= 0) focuscope::writeAll(fd_, line);
}

}  // namespace focuscope::sim
