#include "output.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace speech {
namespace {

// Everything written to a temporary file.
class Written {
 public:
  Written() : file_(std::tmpfile()) {}
  ~Written() { std::fclose(file_); }
  int fd() const { return fileno(file_); }
  std::string text() const {
    std::string out;
    char buf[65536];
    ssize_t n;
    for (off_t at = 0; (n = pread(fd(), buf, sizeof buf, at)) > 0; at += n)
      out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

 private:
  std::FILE* file_;
};

// An error reply whose encoding is exactly `bytes` long.
Response replyOfSize(std::size_t bytes) {
  Response r{"a", std::nullopt, std::nullopt, ErrorResponse{"X", ""}};
  std::size_t base = encodeResponse(r)->size();
  r.error->message.assign(bytes - base, 'm');
  EXPECT_EQ(encodeResponse(r)->size(), bytes);
  return r;
}

TEST(Output, RepliesPastTheLimitBecomeAnErrorReplyEventsAreLeftOut) {
  const std::string tooLarge = R"({"id":"a","error":{"code":"OUTPUT_TOO_LARGE",)"
                               R"("message":"Speech output exceeded the limit."}})"
                               "\n";
  Transcript controls{
      std::string(200000, '\x01'), "en-US", {}, "apple"};  // each escaped to six bytes
  Status nan;
  nan.progress = std::nan("");
  Response atLimitEvent = replyOfSize(kMaxReplyBytes + 1);
  atLimitEvent.error.reset();
  atLimitEvent.result = Status{};
  atLimitEvent.event = "progress";
  std::get<Status>(*atLimitEvent.result).reason = std::string(kMaxReplyBytes, 'r');
  struct Case {
    const char* name;
    Response reply;
    std::optional<std::string> written;  // absent: the line of exactly kMaxReplyBytes
  } cases[] = {
      {"exactly at the limit", replyOfSize(kMaxReplyBytes), std::nullopt},
      {"error reply one byte over", replyOfSize(kMaxReplyBytes + 1), tooLarge},
      {"transcript of escaped controls", {"a", controls, std::nullopt, std::nullopt}, tooLarge},
      {"event over the limit", atLimitEvent, ""},
      {"number that is not finite", {"b", nan, "progress", std::nullopt}, ""},
  };
  for (const Case& c : cases) {
    Written out;
    Output output(out.fd());
    output.send(c.reply);
    if (c.written) {
      EXPECT_EQ(out.text(), *c.written) << c.name;
    } else {
      EXPECT_EQ(out.text().size(), kMaxReplyBytes + 1) << c.name;
    }
  }
}

TEST(Output, LinesFromSeveralThreadsNeverInterleave) {
  Written out;
  Output output(out.fd());
  {
    std::vector<std::jthread> writers;
    for (int t = 0; t < 4; ++t) {
      writers.emplace_back([&, t] {
        for (int i = 0; i < 200; ++i)
          output.send(replyOfSize(1000 + 5000 * static_cast<std::size_t>(t)));
      });
    }
  }
  std::string text = out.text();
  std::size_t lines = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t lf = text.find('\n', at);
    ASSERT_NE(lf, std::string::npos);
    std::size_t length = lf - at;
    EXPECT_TRUE(length == 1000 || length == 6000 || length == 11000 || length == 16000) << length;
    at = lf + 1;
    ++lines;
  }
  EXPECT_EQ(lines, 800u);
}

TEST(Output, NothingIsWrittenAfterClose) {
  Written out;
  Output output(out.fd());
  output.send(replyOfSize(100));
  EXPECT_TRUE(output.close(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  output.send(replyOfSize(100));
  EXPECT_EQ(out.text().size(), 101u);
}

// A parent that reads nothing more holds a write under way; close gives up
// on it at its deadline, and no other write starts.
TEST(Output, CloseWaitsForAWriteUnderWayUntilItsDeadlineOnly) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Output output(fds[1]);
  std::thread writer([&] { output.send(replyOfSize(200000)); });  // past a pipe's capacity
  // The write has begun once bytes wait in the pipe.
  for (int waiting = 0; waiting == 0;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (::ioctl(fds[0], FIONREAD, &waiting) != 0) break;
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(output.close(start + std::chrono::milliseconds(300)));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_LT(waited, std::chrono::seconds(5));
  // The parent reads again: the line under way ends whole, nothing follows.
  std::string read;
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
      read.append(buf, static_cast<std::size_t>(n));
  });
  writer.join();
  output.send(replyOfSize(100));
  EXPECT_TRUE(output.close(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(read.size(), 200001u);
}

}  // namespace
}  // namespace speech
