#include "watch/command_lines.h"

#include <gtest/gtest.h>

namespace focuscope {
namespace {

// Every line of `input` fed in chunks of `chunk` bytes, the last one included.
std::vector<std::string> split(std::string_view input, std::size_t chunk) {
  CommandLines lines;
  std::vector<std::string> out;
  for (std::size_t at = 0; at < input.size(); at += chunk) {
    for (std::string& line : lines.feed(input.substr(at, chunk))) out.push_back(std::move(line));
  }
  if (std::optional<std::string> last = lines.finish()) out.push_back(std::move(*last));
  return out;
}

TEST(CommandLines, SplitsAtLineFeedsWhateverTheChunks) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"read\n", {"read"}},
      {"read", {"read"}},
      {"read\r\n", {"read"}},
      {"\n\nread\n", {"", "", "read"}},
      {"read\r", {"read\r"}},
      {"a\rb\n", {"a\rb"}},
      {"read\nquit\nread", {"read", "quit", "read"}},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {1u, 3u, 4096u}) {
      EXPECT_EQ(split(c.input, chunk), c.lines) << c.input << " in chunks of " << chunk;
    }
  }
}

TEST(CommandLines, LongLinesAreCutButNeverBecomeCommands) {
  std::string longLine = "read" + std::string(100000, ' ');
  std::vector<std::string> lines = split(longLine + "\nread\n", 4096);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(parseWatchCommand(lines[0]), WatchCommand::Ignored);
  EXPECT_LE(lines[0].size(), 64u);
  EXPECT_EQ(parseWatchCommand(lines[1]), WatchCommand::Read);
}

TEST(CommandLines, CommandsAreExact) {
  EXPECT_EQ(parseWatchCommand("read"), WatchCommand::Read);
  EXPECT_EQ(parseWatchCommand("quit"), WatchCommand::Quit);
  for (const char* other : {"", "READ", " read", "read ", "Quit", "reads", "q"}) {
    EXPECT_EQ(parseWatchCommand(other), WatchCommand::Ignored) << other;
  }
}

}  // namespace
}  // namespace focuscope
