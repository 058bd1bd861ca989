// The watcher's standard input cut into command lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace focuscope {

enum class WatchCommand { Read, Quit, Ignored };

// Exact, case-sensitive, untrimmed: only "read" and "quit" are commands.
WatchCommand parseWatchCommand(std::string_view line);

// Cuts a byte stream into lines, each without its line feed or carriage return
// and line feed. Only the first bytes of a line are kept: no command is longer,
// so an endless line costs no memory and still never matches. One reader
// thread.
class CommandLines {
 public:
  // The lines completed by `bytes`, in order.
  std::vector<std::string> feed(std::string_view bytes);
  // At the end of input: the last line when it had no line feed.
  std::optional<std::string> finish();

 private:
  static constexpr std::size_t kKeptBytes = 64;
  std::string current_;
  bool started_ = false;
};

}  // namespace focuscope
