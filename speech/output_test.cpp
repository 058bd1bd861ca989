#include "output.h"

#include <gtest/gtest.h>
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
  output.close();
  output.send(replyOfSize(100));
  EXPECT_EQ(out.text().size(), 101u);
}

}  // namespace
}  // namespace speech
