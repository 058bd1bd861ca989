#include "engine/sim/call_log.h"

#include <fcntl.h>
#include <unistd.h>

#include "json_text.h"
#include "write_all.h"

namespace speech::sim {

CallLog::CallLog(const std::optional<std::string>& path) {
  if (path) fd_ = ::open(path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

CallLog::~CallLog() {
  if (fd_ >= 0) ::close(fd_);
}

void CallLog::record(const char* call, const std::optional<std::string>& locale,
                     const std::optional<std::string>& text) {
  if (fd_ < 0) return;
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
  std::string line = "{\"t\":";
  json::appendNumber(line, ms);
  line += ",\"call\":";
  json::appendString(line, call);
  if (locale) {
    line += ",\"locale\":";
    json::appendString(line, *locale);
  }
  if (text) {
    line += ",\"text\":";
    json::appendString(line, *text);
  }
  line += "}\n";
  std::lock_guard lock(mutex_);
  writeAll(fd_, line);
}

}  // namespace speech::sim
