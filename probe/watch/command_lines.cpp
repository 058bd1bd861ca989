#include "watch/command_lines.h"

#include <utility>

namespace focuscope {

WatchCommand parseWatchCommand(std::string_view line) {
  if (line == "read") return WatchCommand::Read;
  if (line == "quit") return WatchCommand::Quit;
  return WatchCommand::Ignored;
}

std::vector<std::string> CommandLines::feed(std::string_view bytes) {
  std::vector<std::string> lines;
  for (char c : bytes) {
    if (c == '\n') {
      if (!current_.empty() && current_.back() == '\r') current_.pop_back();
      lines.push_back(std::move(current_));
      current_.clear();
      started_ = false;
      continue;
    }
    started_ = true;
    if (current_.size() < kKeptBytes) current_.push_back(c);
  }
  return lines;
}

std::optional<std::string> CommandLines::finish() {
  if (!started_) return std::nullopt;
  started_ = false;
  return std::exchange(current_, {});
}

}  // namespace focuscope
